// One macro marks the exported interface; everything else in libqorvel stays hidden.
#pragma once

#if defined(_WIN32)
#  if defined(QORVEL_BUILDING_LIBRARY)
#    define QORVEL_API __declspec(dllexport)
#  elif defined(QORVEL_STATIC)
#    define QORVEL_API
#  else
#    define QORVEL_API __declspec(dllimport)
#  endif
#else
#  define QORVEL_API __attribute__((visibility("default")))
#endif

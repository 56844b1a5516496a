// The exported interface of libqorvel: a host includes this header alone and links libqorvel.
#pragma once

#include "qorvel_export.h"
#include "Mesh.h"
#include "Point3.h"
#include "ProgressBase.h"
#include "QorvelBugException.h"
#include "Vector3.h"
#include "qorvel_api_functions.h"
#include "qorvel_api_io.h"

namespace VELTH_QORVEL
{

// Stores the library's version numbers (major 1, minor 16).
QORVEL_API void getVersion(int& major, int& minor);

// Prints "QORVEL, version 1.16" and a line end on standard output; the stream's format stays as
// it was.
QORVEL_API void printVersion();

} // namespace VELTH_QORVEL

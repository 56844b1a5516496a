// Progress subscriber: the host's view of how far a long library operation has come.
#pragma once

#include <string>

#include "qorvel_export.h"

namespace VELTH_QORVEL
{

// Implemented by the host to receive progress reports. The library never creates, copies or
// deletes a subscriber; it keeps a plain pointer to it.
class QORVEL_API ProgressBase
{
public:
    virtual ~ProgressBase();

    // Called on the thread that runs the operation, with the operation's name (for example
    // "Reconstruct") and its fraction done in [0, 1], only when the fraction has changed.
    // It must return promptly and must not call into the progress of another thread.
    virtual void update(const std::string& stage, double fraction) = 0;
};

// Registers pSubscriber for the operations that the calling thread runs from now on; it
// replaces an earlier subscriber of that thread. A null pointer is ignored, and there is no
// way to unsubscribe: the subscriber must stay alive as long as the thread calls the library.
QORVEL_API void subscribe(ProgressBase* pSubscriber);

} // namespace VELTH_QORVEL

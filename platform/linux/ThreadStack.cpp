#include "platform/ThreadStack.h"

namespace tw::platform {

// The C library already hands an ended thread's stack back to the system
// (all but a small part it keeps for reuse).
void releaseUnusedStack() {}

}  // namespace tw::platform

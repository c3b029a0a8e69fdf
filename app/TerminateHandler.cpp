// The C++ runtime's default terminate handler writes the type of the pending
// exception, demangled, to the standard error stream, which a windowed
// program does not have, and so brings the whole demangler (some 45 KB) into
// the executable. Defined here, the linker takes this one instead: it ends
// the program the way the default one does after its message.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

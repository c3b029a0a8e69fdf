#pragma once

// The project's root, where the tests read reference images, pictures and
// recorded answers. Defined in a file the build generates for each program.

namespace tw::test {

const char* sourceDir();

}  // namespace tw::test

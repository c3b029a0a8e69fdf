#include "platform/linux/session/PageRelease.h"

#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tw::platform::linux_session {

void releaseUnusedPages() {
  malloc_trim(0);
  // The loader's lock, held while the loaded objects are listed, keeps any of
  // them from being unloaded (and its range reused) while it is trimmed.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        if (info->dlpi_addr == static_cast<ElfW(Addr)>(getauxval(AT_SYSINFO_EHDR)))
          return 0;  // the kernel's vDSO is no file
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_memsz == 0)
            continue;
          const uintptr_t start = (info->dlpi_addr + segment.p_vaddr) & ~(page - 1);
          const uintptr_t end =
              (info->dlpi_addr + segment.p_vaddr + segment.p_memsz + page - 1) & ~(page - 1);
          madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        }
        return 0;
      },
      nullptr);
}

}  // namespace tw::platform::linux_session

#pragma once

#include <string_view>

namespace tw::core {

inline constexpr std::string_view kResourceType = "exefile";

// Installs one template: creates the missing folders of `path` outermost first
// (outcome not looked at), leaves an existing file alone, else writes the
// resource's bytes into a new file. Throws Error "Resource %s not found" or
// "Cannot create file "%s". %s".
void ExportResToFile(std::string_view name, std::string_view type, std::string_view path);

// The first-run installation in startup order: icons\1.png .. icons\31.png,
// weatherConfig.ini, CacheInfo.ini, icons\weatherICO.ini. A file that cannot
// be made does not stop the others; the first error is thrown after all were
// tried. Journals are settled and stale temporary files removed first.
void installDataFiles(std::string_view dataFolder);

// The data files the program rewrites (its journaled files): the settings,
// the cache and the next hours. A new file the program writes joins this
// list, so a rewrite of it cut short is settled at the next start (and its
// writers' stale temporary files removed).
inline constexpr std::string_view kRewrittenFiles[] = {"weatherConfig.ini", "CacheInfo.ini",
                                                       "NextHours.ini"};

// Folds into each rewritten file the journal that a rewrite in place cut
// short left (platform::fs::settleJournal). Readers see the journal's bytes
// anyway; settling lets other programs see them in the file too. Returns how
// many there were; never fails.
int settleJournals(std::string_view dataFolder);

// Removes the temporary files that our writers left beside the data files
// (a writer killed between writing one and naming it), only those whose
// writing process has ended. Returns how many went; never fails.
int removeStaleTemporaries(std::string_view dataFolder);

}  // namespace tw::core

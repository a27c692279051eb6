#pragma once
// Files named only once they are whole on the disk: written in full, synced,
// renamed, and the folder synced, so that after a kill or a power cut the
// name holds the old file or the new one, never a part of either.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orbis {

// Writes `bytes` to a new temporary file beside `file` ("<file>.tmp-XXXXXX",
// locked by its writer until renamed or removed), with `mode`, syncs it,
// renames it over `file` and syncs the folder. On failure `file` is as it
// was and the temporary is gone.
std::error_code writeFileDurably(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0600);

// Renames the file `from`, written whole, to `to` (replacing what is there)
// once its bytes are on the disk, then syncs the folder(s) of both names.
// A link under `from` is not followed.
std::error_code renameDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// As renameDurably, within the open folder `folder`, for the open file `file`
// under the name `from`.
std::error_code renameDurablyAt(int folder, int file, const std::string& from, const std::string& to);

// What a folder's names are is on the disk once this returns.
std::error_code syncFolder(const std::filesystem::path& folder);

// Up to `count` bytes of the open file `fd` from offset `at`: fewer where the
// file ends first or a read fails.
std::string readAt(int fd, std::size_t count, off_t at = 0);

// Removes the temporaries writeFileDurably left beside `file` when a writer
// ended before renaming (those no living writer holds locked).
void removeAbandonedTemporaries(const std::filesystem::path& file);

}  // namespace orbis

/*
 * Reads the b-tree of one SQLite table straight from the pages of the file and its WAL, to split a
 * range of ids into spans: one for each leaf, or one for all that lies under an interior page that
 * does not hold together. The constructor takes the page size from the file's header and then lays
 * the WAL's committed pages over the file, so page() answers from whichever holds the current
 * copy. walk() first finds how deep the leaves lie, then descends, narrowing the ids by the keys
 * it passes; leafIds() reads a leaf's own ids on request. Pages share one buffer, so each call of
 * page() replaces the bytes the one before returned.
 */
#include "TablePages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace chronicle::detail {
namespace {

constexpr unsigned char kInteriorTablePage = 0x05;
constexpr unsigned char kLeafTablePage = 0x0d;
// The smallest cell of a row: its pointer, two lengths, a header of the
// table's columns, a few bytes.
constexpr std::int64_t kSmallestCell = 19;
// No tree of a file of 2^32 pages is deeper.
constexpr int kDeepest = 40;

// Takes at most 4 bytes, as more would shift the first ones out: 0x10 0x00 gives 4096.
std::uint32_t bigEndian(const unsigned char* bytes, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

// SQLite's variable-length integer at `at`, within `end`.
std::optional<std::int64_t> varint(const unsigned char*& at, const unsigned char* end) {
    // Seven bits a byte, the high bit saying that more follow; a ninth byte gives all eight, 8 * 7
    // + 8 = 64 bits. So 0x81 0x00 is 1 << 7 | 0 = 128. `at` is left past the integer, so that
    // calls can follow one another through a cell.
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i, ++at) {
        if (at >= end) return std::nullopt;
        if (i == 8) {
            value = value << 8 | *at++;
            return static_cast<std::int64_t>(value);
        }
        value = value << 7 | (*at & 0x7f);
        if ((*at & 0x80) == 0) {
            ++at;
            return static_cast<std::int64_t>(value);
        }
    }
    return std::nullopt;
}

// A b-tree page's header: where it starts on the page (past the file's
// header on page 1), its type and its cells' offsets; none where they do not
// fit on the page.
struct Cells {
    unsigned char type = 0;
    std::uint32_t header = 0;
    std::vector<std::uint32_t> offsets;
};

std::optional<Cells> cellsOf(const std::vector<unsigned char>& page, std::uint32_t number, std::uint32_t usable) {
    Cells cells;
    cells.header = number == 1 ? 100 : 0;
    // An empty page is one that page() could not read. Room for the longer header, 12 bytes, is
    // asked of either type, so the count and the right-most child at offset 8 can be read without
    // another check.
    if (page.empty() || cells.header + 12 > usable) return std::nullopt;
    cells.type = page[cells.header];
    const std::uint32_t headerSize = cells.type == kInteriorTablePage ? 12 : 8;
    const std::uint32_t count = bigEndian(&page[cells.header + 3], 2);
    const std::uint32_t pointers = cells.header + headerSize;
    if (pointers + 2 * count > usable) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t offset = bigEndian(&page[pointers + 2 * i], 2);
        // A cell starts past the pointers and before the reserved bytes. Only its start is checked
        // here: what reads a cell must still watch for the end of the page.
        if (offset < pointers + 2 * count || offset >= usable) return std::nullopt;
        cells.offsets.push_back(offset);
    }
    return cells;
}

}  // namespace

TablePages::TablePages(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_NOFOLLOW refuses a symbolic
    // link.
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    unsigned char header[100];
    if (fd_ < 0 || ::pread(fd_, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0)
        return;
    std::uint32_t size = bigEndian(header + 16, 2);
    // 65536 does not fit in the two bytes of the field, so the format writes it as 1.
    if (size == 1) size = 65536;
    const std::uint32_t reserved = header[20];
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0 || size - reserved < 480) return;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    if (error) return;
    // Set only once the header has passed: a page size of 0 is how the other methods know a file
    // whose pages cannot be told.
    pageSize_ = size;
    usable_ = size - reserved;
    // Counted from the file's real length, whatever its header says; a page cut off at the end
    // does not count (10000 bytes of 4096-byte pages are 2).
    pages_ =
        static_cast<std::uint32_t>(std::min<std::uintmax_t>(bytes / size, std::numeric_limits<std::uint32_t>::max()));
    readWal(file.string() + "-wal");
    // After the WAL, which may change the number of pages; one more than that, as page numbers
    // start at 1.
    reached_.assign(pages_ + 1, false);
}

TablePages::~TablePages() {
    if (fd_ >= 0) ::close(fd_);
    if (walFd_ >= 0) ::close(walFd_);
}

void TablePages::readWal(const std::filesystem::path& wal) {
    walFd_ = ::open(wal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    unsigned char header[32];
    if (walFd_ < 0 || ::pread(walFd_, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return;
    const std::uint32_t magic = bigEndian(header, 4);
    // The two magic numbers differ in the lowest bit only. Frames are stepped over by the
    // database's page size, so a WAL of another size cannot be used.
    if ((magic & ~1u) != 0x377f0682 || bigEndian(header + 8, 4) != pageSize_) return;
    // SQLite's checksum, over pairs of words in the byte order the magic says.
    const bool bigEndianWords = (magic & 1) != 0;
    // The sums are never reset: they run on from the header through each frame, so a frame holds
    // only if all before it did.
    std::uint32_t sums[2] = {0, 0};
    auto checksum = [&](const unsigned char* bytes, std::size_t size) {
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            std::uint32_t words[2];
            for (int w = 0; w < 2; ++w) {
                const unsigned char* at = bytes + i + 4 * w;
                words[w] = bigEndianWords ? bigEndian(at, 4)
                                          : std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                                std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
            }
            // The order matters, as the second sum takes in the new first one: from 0, 0 the words
            // 1, 2 give 1, then 2 + 1 = 3.
            sums[0] += words[0] + sums[1];
            sums[1] += words[1] + sums[0];
        }
    };
    checksum(header, 24);
    if (sums[0] != bigEndian(header + 24, 4) || sums[1] != bigEndian(header + 28, 4)) return;
    // Frames count up to the last commit whose salts and checksums hold.
    std::map<std::uint32_t, std::int64_t> pending;
    std::vector<unsigned char> frame(24 + pageSize_);
    for (std::int64_t at = 32;; at += static_cast<std::int64_t>(frame.size())) {
        if (::pread(walFd_, frame.data(), frame.size(), at) != static_cast<ssize_t>(frame.size())) break;
        const std::uint32_t number = bigEndian(frame.data(), 4);
        // A frame with other salts than the header's is left over from before the WAL was last
        // restarted, and ends what counts.
        if (number == 0 || std::memcmp(frame.data() + 8, header + 16, 8) != 0) break;
        // Of the frame's 24-byte header only the page number and the commit size are summed, not
        // the salts or the sums themselves.
        checksum(frame.data(), 8);
        checksum(frame.data() + 24, pageSize_);
        if (sums[0] != bigEndian(frame.data() + 16, 4) || sums[1] != bigEndian(frame.data() + 20, 4)) break;
        pending[number] = at + 24;
        // Only the frame that ends a transaction has a size here, the database's in pages after
        // it. Until then the pages wait in `pending`, where a later frame of the same page
        // replaces the earlier; those with no commit after them are dropped.
        if (const std::uint32_t pages = bigEndian(frame.data() + 4, 4); pages != 0) {
            for (const auto& [page, offset] : pending) inWal_[page] = offset;
            pending.clear();
            pages_ = pages;
        }
    }
}

const std::vector<unsigned char>& TablePages::page(std::uint32_t number) {
    buffer_.resize(pageSize_);
    const auto wal = inWal_.find(number);
    const bool read =
        number >= 1 && number <= pages_ &&
        (wal != inWal_.end() ? ::pread(walFd_, buffer_.data(), pageSize_, wal->second)
                             : ::pread(fd_, buffer_.data(), pageSize_, static_cast<off_t>(number - 1) * pageSize_)) ==
            static_cast<ssize_t>(pageSize_);
    // Empty stands for a page out of range or not read in full; cellsOf() refuses it.
    if (!read) buffer_.clear();
    return buffer_;
}

// The leaves of a sound b-tree all lie at one depth, so one path down is enough. It looks at each
// child before taking it, to get round damaged ones, but never turns back; kDeepest ends a path
// that runs in a circle.
int TablePages::leafDepth(std::uint32_t root) {
    std::uint32_t number = root;
    for (int depth = 0; depth < kDeepest; ++depth) {
        const std::optional<Cells> cells = cellsOf(page(number), number, usable_);
        if (!cells) return -1;
        if (cells->type == kLeafTablePage) return depth;
        if (cells->type != kInteriorTablePage) return -1;
        // The first child that is a page of the tree, the right-most last.
        std::vector<std::uint32_t> children;
        // Copied out first, because looking at a child overwrites buffer_.
        for (const std::uint32_t offset : cells->offsets)
            if (offset + 4 <= usable_) children.push_back(bigEndian(&buffer_[offset], 4));
        children.push_back(bigEndian(&buffer_[cells->header + 8], 4));
        number = 0;
        for (const std::uint32_t child : children) {
            const std::optional<Cells> below = cellsOf(page(child), child, usable_);
            if (below && (below->type == kLeafTablePage || below->type == kInteriorTablePage)) {
                number = child;
                break;
            }
        }
        if (number == 0) return -1;
    }
    return -1;
}

void TablePages::walk(std::uint32_t root, std::int64_t first, std::int64_t last,
                      const std::function<bool(const Span&)>& visit) {
    if (first > last) return;
    const int depth = pageSize_ == 0 || root < 2 || root > pages_ ? -1 : leafDepth(root);
    if (depth < 0) {
        // With no way into the tree, the whole range goes to the visitor as one span.
        visit({first, last, root, Span::Kind::tree});
        return;
    }
    leafDepth_ = depth;
    walkPage(root, 0, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), first, last,
             visit);
}

// `first` to `last` are the ids the parent's keys leave to this page, `from` to `to` those asked
// for; a page where they do not meet is skipped unread. False means that the visitor ended the
// walk, and is passed up through each level.
bool TablePages::walkPage(std::uint32_t number, int depth, std::int64_t first, std::int64_t last, std::int64_t from,
                          std::int64_t to, const std::function<bool(const Span&)>& visit) {
    const std::int64_t start = std::max(first, from);
    const std::int64_t end = std::min(last, to);
    if (start > end) return true;
    const bool seen = number < reached_.size() && reached_[number];
    if (number < reached_.size() && !seen) {
        reached_[number] = true;
        ++reachedCount_;
    }
    if (depth == leafDepth_) return visit({start, end, number, Span::Kind::leaf});
    // An interior page: its children and the largest id under each but the
    // right-most, in order, within what its parent gives it.
    std::vector<std::pair<std::uint32_t, std::int64_t>> children;
    // An interior page reached before gets no cells and so counts as damaged, which ends a circle
    // of pages.
    const std::optional<Cells> cells = seen ? std::nullopt : cellsOf(page(number), number, usable_);
    bool sound = cells && cells->type == kInteriorTablePage;
    std::int64_t below = first;
    for (std::size_t i = 0; sound && i < cells->offsets.size(); ++i) {
        const unsigned char* at = &buffer_[cells->offsets[i]];
        const unsigned char* pageEnd = buffer_.data() + usable_;
        if (at + 4 > pageEnd) {
            sound = false;
            break;
        }
        const std::uint32_t child = bigEndian(at, 4);
        at += 4;
        const std::optional<std::int64_t> key = varint(at, pageEnd);
        // Keys must rise and stay below `last`, so that the right-most child keeps at least one
        // id. With 1 to 100 from the parent, keys 40 and 70 give the children 1 to 40, 41 to 70
        // and 71 to 100. One key out of place gives up the whole page, as the ranges beside it
        // cannot be relied on either.
        sound = key && child >= 2 && child <= pages_ && *key >= below && *key < last;
        if (sound) children.emplace_back(child, *key);
        if (sound) below = *key + 1;
    }
    const std::uint32_t rightMost = sound ? bigEndian(&buffer_[cells->header + 8], 4) : 0;
    if (!sound || rightMost < 2 || rightMost > pages_) return visit({start, end, number, Span::Kind::tree});
    children.emplace_back(rightMost, last);
    std::int64_t childFirst = first;
    for (const auto& [child, childLast] : children) {
        if (childFirst > to) break;
        if (!walkPage(child, depth + 1, childFirst, childLast, from, to, visit)) return false;
        // Nothing can follow the largest id, and adding 1 to it would overflow.
        if (childLast == std::numeric_limits<std::int64_t>::max()) break;
        childFirst = childLast + 1;
    }
    return true;
}

// Reads only the two integers that start each cell, so a row whose content is damaged still gives
// its id. A leaf without cells gives an empty list, not nullopt.
std::optional<std::vector<std::int64_t>> TablePages::leafIds(std::uint32_t number) {
    if (pageSize_ == 0) return std::nullopt;
    const std::optional<Cells> cells = cellsOf(page(number), number, usable_);
    if (!cells || cells->type != kLeafTablePage) return std::nullopt;
    std::vector<std::int64_t> ids;
    const unsigned char* pageEnd = buffer_.data() + usable_;
    for (const std::uint32_t offset : cells->offsets) {
        const unsigned char* at = &buffer_[offset];
        const std::optional<std::int64_t> payload = varint(at, pageEnd);
        const std::optional<std::int64_t> id = payload ? varint(at, pageEnd) : std::nullopt;
        // Ids that do not strictly rise mean damage, and then none of the leaf's ids are given.
        if (!id || (!ids.empty() && *id <= ids.back())) return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

std::int64_t TablePages::rowsPerPage() const {
    // An upper bound: 4096 / 19 = 215 rows. Where the page size is not known, the largest one is
    // taken.
    return (pageSize_ == 0 ? 65536 : pageSize_) / kSmallestCell;
}

// Bounds what may lie under damaged interior pages: of 10 pages with 4 reached, 10 - 1 - 4 = 5.
std::int64_t TablePages::pagesNotReached() const {
    // Neither page 1 (the schema's) nor the pages reached.
    return pageSize_ == 0 ? std::numeric_limits<std::int32_t>::max()
                          : std::max<std::int64_t>(std::int64_t{pages_} - 1 - reachedCount_, 0);
}

}  // namespace chronicle::detail

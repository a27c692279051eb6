#pragma once
// The b-tree of one table of an SQLite file, read from the file's pages
// directly: where its leaves lie among the ids, so that a read passes a
// damaged page by the ids its parent gives it, in as many steps as there are
// pages, whatever the ids. Where a WAL is beside the file, its committed
// pages are read in place of the file's, as SQLite reads them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace chronicle::detail {

class TablePages {
public:
    explicit TablePages(const std::filesystem::path& file);
    ~TablePages();
    TablePages(const TablePages&) = delete;
    TablePages& operator=(const TablePages&) = delete;

    // Ids first..last, both included, under one page of the tree.
    struct Span {
        enum class Kind {
            leaf,  // a leaf page, as far as its parent says
            tree   // an interior page that cannot be read: what is under it is not known
        };
        std::int64_t first;
        std::int64_t last;
        std::uint32_t page;
        Kind kind;
    };
    // The spans of the table whose root is `root` that meet ids first..last,
    // in the order of their ids, which they cover without a gap; until
    // `visit` answers false. Where the tree cannot be read at all, one span
    // of the kind tree covers them.
    void walk(std::uint32_t root, std::int64_t first, std::int64_t last, const std::function<bool(const Span&)>& visit);
    // The ids on the leaf `page`, in order; none when it is no sound leaf.
    std::optional<std::vector<std::int64_t>> leafIds(std::uint32_t page);
    // The most rows one page can hold.
    std::int64_t rowsPerPage() const;
    // Pages of the file no walk reached: what a damaged interior page could
    // have led to, at most.
    std::int64_t pagesNotReached() const;

private:
    // The page's bytes; empty where it cannot be read.
    const std::vector<unsigned char>& page(std::uint32_t number);
    bool walkPage(std::uint32_t number, int depth, std::int64_t first, std::int64_t last, std::int64_t from,
                  std::int64_t to, const std::function<bool(const Span&)>& visit);
    int leafDepth(std::uint32_t root);

    // The pages the WAL beside the file holds: where each one's latest
    // committed copy is in it.
    void readWal(const std::filesystem::path& wal);

    int fd_ = -1;
    int walFd_ = -1;
    std::map<std::uint32_t, std::int64_t> inWal_;
    std::uint32_t pageSize_ = 0;
    std::uint32_t usable_ = 0;
    std::uint32_t pages_ = 0;
    std::vector<unsigned char> buffer_;
    std::vector<bool> reached_;
    std::int64_t reachedCount_ = 0;
    int leafDepth_ = -1;
};

}  // namespace chronicle::detail

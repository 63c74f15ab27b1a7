/// The lazy sequence of uncompressed pages of one leaf column, as the page encoders hand it out.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "vexil-error/result.h"
#include "vexil-parquet/parquet/page/expand.h"

namespace vexil::parquet {

/// Pull interface over a leaf's pages in row order, with an exact count of the pages to come.
/// A page error is an item; the stream goes on after it. One thread at a time; the buffers it
/// shares are reference-counted, so pages may be released on any thread.
class PageStream {
 public:
  virtual ~PageStream() = default;
  /// Returns the next page (or its error), nothing after the last one.
  virtual std::optional<Result<ExpandedPage>> next() = 0;
  /// Returns the exact number of pages still to come.
  virtual size_t remaining() const = 0;
  /// Produces and discards `n` pages (they are encoded all the same); returns how many of the `n`
  /// were missing because the stream ended.
  size_t skip(size_t n) {
    for (; n > 0; --n) {
      if (!next()) return n;
    }
    return 0;
  }
  /// Skips `n` pages, then returns the next one; nothing when fewer than n + 1 are left.
  std::optional<Result<ExpandedPage>> nth(size_t n) {
    if (skip(n) != 0) return std::nullopt;
    return next();
  }
};

using PageStreamRef = std::unique_ptr<PageStream>;

/// A stream of pages built beforehand (the two pages of a dictionary-encoded chunk).
class ReadyPageStream final : public PageStream {
 public:
  explicit ReadyPageStream(std::deque<Result<ExpandedPage>> pages) : pages_(std::move(pages)) {}
  std::optional<Result<ExpandedPage>> next() override {
    if (pages_.empty()) return std::nullopt;
    Result<ExpandedPage> page = std::move(pages_.front());
    pages_.pop_front();
    return page;
  }
  size_t remaining() const override { return pages_.size(); }

 private:
  std::deque<Result<ExpandedPage>> pages_;
};

}  // namespace vexil::parquet

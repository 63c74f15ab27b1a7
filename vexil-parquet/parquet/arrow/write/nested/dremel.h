/// The repetition and definition levels of one leaf column of a nested array, pair by pair in
/// column order, buffered a run at a time in a fixed ring.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-parquet/parquet/arrow/write/nested/ring_buffer.h"

namespace vexil::parquet {

struct LevelPair {
  uint16_t rep = 0;
  uint16_t def = 0;
  bool operator==(const LevelPair&) const = default;
};

/// One nesting step of a leaf's path, outermost first, ending with the Primitive step. The
/// bitmaps and offsets are borrowed from the arrays being written; a list's child arrays start at
/// the element its first offset points to.
struct DremelStep {
  enum class Kind : uint8_t { Primitive, Struct, List32, List64, FixedSizeList };
  Kind kind = Kind::Primitive;
  bool nullable = false;
  const arrow::Bitmap* validity = nullptr;  // absent: every element is valid
  const int32_t* offsets32 = nullptr;
  const int64_t* offsets64 = nullptr;
  uint64_t width = 0;   // FixedSizeList
  uint64_t length = 0;  // elements (lists) at this step
};

/// Yields the level pairs of one leaf column.
class DremelLevelIter {
 public:
  /// The ring holds `capacity` pairs (the writer uses 256); a capacity of 0 yields nothing.
  DremelLevelIter(std::span<const DremelStep> steps, uint64_t capacity = 256);

  std::optional<LevelPair> next();

 private:
  enum class Content : uint8_t { Required, Repeated, Optional };
  enum class Count : uint8_t { OptionalCount, Constant, Offsets32, Offsets64 };
  struct Level {
    Content content;
    const arrow::Bitmap* validity;
    Count count;
    uint64_t n;
    const int32_t* o32;
    const int64_t* o64;
    uint64_t num_lists;
    uint64_t remaining;
    uint64_t offset;
    uint16_t def_depth;
    uint16_t rep_depth;
  };

  static bool valid_at(const Level& l, uint64_t i) { return l.validity == nullptr || l.validity->get_bit(i); }
  static uint64_t child_count(const Level& l, uint64_t i);
  void append(uint16_t def, uint16_t rep_depth);
  void fill();
  void skip_descendants(size_t c, uint64_t m);

  std::vector<Level> levels_;
  FixedRingBuffer<LevelPair> ring_;
  size_t current_ = 0;
  uint16_t last_rep_ = 0;
};

}  // namespace vexil::parquet

/// R results built in plain C++ first, so that every R allocation happens in one protected step.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rdovani {

/// R's NA for integer and logical vectors.
inline constexpr int32_t kRNaInteger = std::numeric_limits<int32_t>::min();

/// A character vector as one byte buffer plus end offsets; an NA element has no bytes.
class CharacterData {
 public:
  void reserve(size_t count, size_t bytes) {
    ends_.reserve(count);
    bytes_.reserve(bytes);
  }
  void push(std::string_view text) {
    bytes_.append(text);
    ends_.push_back(bytes_.size());
    if (!na_.empty()) na_.push_back(false);
  }
  void push_na();

  size_t size() const { return ends_.size(); }
  std::string_view at(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  bool is_na(size_t i) const { return !na_.empty() && na_[i]; }

 private:
  std::string bytes_;
  std::vector<size_t> ends_;
  std::vector<bool> na_;  // empty while no element is NA
};

/// A tree of R values: atomic vectors and (optionally named) lists.
class RValue {
 public:
  enum class Kind : uint8_t { Null, Logical, Integer, Double, Character, List };

  RValue() = default;
  static RValue null() { return RValue(); }
  /// Values 0 (FALSE), 1 (TRUE) or kRNaInteger (NA).
  static RValue logical(std::vector<int32_t> values);
  static RValue integer(std::vector<int32_t> values);
  static RValue real(std::vector<double> values);
  static RValue character(CharacterData values);
  static RValue string(std::string_view text);
  static RValue boolean(bool value) { return logical({value ? 1 : 0}); }
  /// Builds a list; `names` is empty (no names attribute) or one name per item.
  static RValue list(std::vector<RValue> items, std::vector<std::string> names = {});

  Kind kind() const { return kind_; }
  const std::vector<int32_t>& ints() const { return ints_; }
  const std::vector<double>& doubles() const { return doubles_; }
  const CharacterData& strings() const { return strings_; }
  const std::vector<RValue>& items() const { return items_; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  Kind kind_ = Kind::Null;
  std::vector<int32_t> ints_;
  std::vector<double> doubles_;
  CharacterData strings_;
  std::vector<RValue> items_;
  std::vector<std::string> names_;
};

/// Returns why R cannot hold `text` as one string (an embedded NUL, or 2^31 bytes or more), or
/// null when it can. Allocates nothing and throws nothing.
const char* text_r_cannot_hold(std::string_view text) noexcept;

/// Returns why R cannot hold some text of `value` (an embedded NUL, or 2^31 bytes or more), or
/// nullopt when every text can be handed to R.
std::optional<std::string> find_text_r_cannot_hold(const RValue& value);

}  // namespace rdovani

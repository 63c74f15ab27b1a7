/// Construction and checks of R result trees.
#include "src/lib/r_value.h"

#include <cstring>
#include <utility>

#include "vexil-error/panic.h"

namespace rdovani {

// Builds the plain C++ value trees that become R objects later, and searches them for text R
// cannot hold. Each factory sets the kind tag and fills the one member that goes with it, so a
// reader must look at the kind before it picks an accessor. Logical and integer values share the
// same storage and differ only in the tag.
void CharacterData::push_na() {
  // The flags start with the first NA: after two plain pushes this writes {false, false}. It must
  // run before `ends_` grows, or the flags would be one too many.
  if (na_.empty()) na_.assign(ends_.size(), false);
  ends_.push_back(bytes_.size());
  na_.push_back(true);
}

RValue RValue::logical(std::vector<int32_t> values) {
  RValue v;
  v.kind_ = Kind::Logical;
  v.ints_ = std::move(values);
  return v;
}

RValue RValue::integer(std::vector<int32_t> values) {
  RValue v;
  v.kind_ = Kind::Integer;
  v.ints_ = std::move(values);
  return v;
}

RValue RValue::real(std::vector<double> values) {
  RValue v;
  v.kind_ = Kind::Double;
  v.doubles_ = std::move(values);
  return v;
}

RValue RValue::character(CharacterData values) {
  RValue v;
  v.kind_ = Kind::Character;
  v.strings_ = std::move(values);
  return v;
}

RValue RValue::string(std::string_view text) {
  CharacterData data;
  data.push(text);
  return character(std::move(data));
}

RValue RValue::list(std::vector<RValue> items, std::vector<std::string> names) {
  // The conversion to R sizes the names vector by the item count, so a longer `names` would be
  // written past its end.
  VEXIL_ASSERT(names.empty() || names.size() == items.size());
  RValue v;
  v.kind_ = Kind::List;
  v.items_ = std::move(items);
  v.names_ = std::move(names);
  return v;
}

const char* text_r_cannot_hold(std::string_view text) noexcept {
  // An empty view may carry a null pointer, which `memchr` must not be given.
  if (text.empty()) return nullptr;
  if (text.size() >= (size_t{1} << 31)) return "a text of 2^31 bytes or more";
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return "a text holding a NUL byte";
  return nullptr;
}

namespace {

std::optional<std::string> check_text(std::string_view text) {
  if (const char* reason = text_r_cannot_hold(text)) return std::string(reason);
  return std::nullopt;
}

}  // namespace

// Walks the tree depth first, a list's names before its items, and stops at the first bad text.
std::optional<std::string> find_text_r_cannot_hold(const RValue& value) {
  switch (value.kind()) {
    case RValue::Kind::Character:
      for (size_t i = 0; i < value.strings().size(); ++i) {
        if (auto bad = check_text(value.strings().at(i))) return bad;
      }
      return std::nullopt;
    case RValue::Kind::List:
      for (const std::string& name : value.names()) {
        if (auto bad = check_text(name)) return bad;
      }
      for (const RValue& item : value.items()) {
        if (auto bad = find_text_r_cannot_hold(item)) return bad;
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace rdovani

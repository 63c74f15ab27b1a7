/// NameStr construction, copying and release.
#include "vexil-utils/vx_str/name_str.h"

#include <new>

#include "vexil-error/debug_text.h"

namespace vexil {

void NameStr::store_heap(const char* p, size_t len, uint64_t cap, uint8_t tag) noexcept {
  uint64_t len64 = len;
  uint64_t last = (cap & ((uint64_t{1} << 56) - 1)) | (uint64_t{tag} << 56);
  std::memcpy(raw_, &p, sizeof p);
  std::memcpy(raw_ + 8, &len64, sizeof len64);
  std::memcpy(raw_ + 16, &last, sizeof last);
}

void NameStr::init_copy(const char* p, size_t len) {
  // A 24-byte text whose last byte could read as a tag (never valid UTF-8) goes to the heap instead.
  if (len < kInlineCapacity || (len == kInlineCapacity && uint8_t(p[23]) < kTagInlineBase)) {
    if (len > 0) std::memcpy(raw_, p, len);
    if (len < kInlineCapacity) set_inline_len(len);
    return;
  }
  // operator new throws bad_alloc on exhaustion: out of memory is a fatal stop, never an error value.
  char* block = static_cast<char*>(::operator new(len));
  std::memcpy(block, p, len);
  store_heap(block, len, len, kTagOwned);
}

NameStr NameStr::from_static(std::string_view text) noexcept {
  NameStr out;
  if (text.size() <= kInlineCapacity &&
      (text.size() < kInlineCapacity || uint8_t(text[23]) < kTagInlineBase)) {
    if (!text.empty()) std::memcpy(out.raw_, text.data(), text.size());
    if (text.size() < kInlineCapacity) out.set_inline_len(text.size());
    return out;
  }
  out.store_heap(text.data(), text.size(), 0, kTagStatic);
  return out;
}

NameStr::NameStr(const NameStr& other) {
  if (other.is_owned()) {
    std::string_view v = other.view();
    init_copy(v.data(), v.size());
  } else {
    std::memcpy(raw_, other.raw_, sizeof raw_);
  }
}

NameStr& NameStr::operator=(const NameStr& other) {
  if (this != &other) {
    NameStr copy(other);
    *this = std::move(copy);
  }
  return *this;
}

NameStr& NameStr::operator=(NameStr&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_inline_len(0);
  }
  return *this;
}

void NameStr::release() noexcept {
  if (is_owned()) ::operator delete(const_cast<char*>(load_ptr()));
  set_inline_len(0);
}

std::string NameStr::debug() const { return debug_str(view()); }

}  // namespace vexil

/// TextSink: the text target of plan and expression displays, which may refuse a write.
#pragma once

#include <string>
#include <string_view>

namespace vexil::plan {

/// Receives display text. `write` returns false to refuse; a display stops at the first refusal and
/// reports it through every level, keeping what was written before.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual bool write(std::string_view text) = 0;
};

/// A sink that appends to a string and never refuses.
class StringSink final : public TextSink {
 public:
  bool write(std::string_view text) override {
    out_.append(text);
    return true;
  }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace vexil::plan

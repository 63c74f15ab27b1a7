/// DictionaryGrowable: keys of several dictionary arrays re-based onto their joined values.
#include <limits>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Shifts a valid key by its source's offset in unsigned 64-bit arithmetic, without wrapping around; none
// when the result does not fit K. A negative key reads as 0, as does a 128-bit key outside 64 bits.
template <DictionaryKey K>
std::optional<K> rebase_key(uint64_t base, K k) {
  if constexpr (std::is_same_v<K, i128>) {
    const bool fits = k >= 0 && k <= static_cast<i128>(std::numeric_limits<uint64_t>::max());
    return static_cast<K>(static_cast<i128>(base) + (fits ? k : 0));
  } else {
    const uint64_t x = k < 0 ? 0 : static_cast<uint64_t>(k);
    uint64_t r = 0;
    if (__builtin_add_overflow(base, x, &r) || r > static_cast<uint64_t>(std::numeric_limits<K>::max())) {
      return std::nullopt;
    }
    return static_cast<K>(r);
  }
}

template <DictionaryKey K>
class DictionaryGrowable final : public GrowableArray {
 public:
  DictionaryGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity)
      : dtype_(sources[0]->dtype()), keys_(Vec<K>::with_capacity(capacity)), validity_(sources, use_validity, capacity),
        capacity_(capacity) {
    sources_.reserve(sources.size());
    for (const Array* a : sources) sources_.push_back(&array_cast<DictionaryArray<K>>(*a));
  }

  /// Joins the values of every source once, in source order; source i's keys shift by offsets_[i].
  Status init_values() {
    std::vector<const Array*> values;
    values.reserve(sources_.size());
    for (const DictionaryArray<K>* s : sources_) values.push_back(&s->values());
    auto joined = growable_for_arrays(values, false, capacity_);
    if (!joined) return joined.error();
    offsets_.reserve(sources_.size() + 1);
    offsets_.push_back(0);
    for (size_t i = 0; i < values.size(); ++i) {
      (*joined)->append_range(i, 0, values[i]->len());
      offsets_.push_back(offsets_.back() + values[i]->len());
    }
    VEXIL_TRY((*joined)->status());
    values_ = (*joined)->finish_boxed();
    return {};
  }

  void append_range(size_t source_index, size_t start, size_t length) override {
    check_growable_range(source_index, sources_.size(), start, length,
                         source_index < sources_.size() ? sources_[source_index]->len() : 0);
    const PrimitiveArray<K>& keys = sources_[source_index]->keys();
    validity_.extend(keys, start, length);
    keys_.reserve(length);
    const K* src = keys.values().data() + start;
    const Bitmap* v = keys.null_count() > 0 ? keys.validity() : nullptr;
    const uint64_t base = offsets_[source_index];
    for (size_t j = 0; j < length; ++j) {
      // A null slot holds key 0, whatever the source stored there.
      if (v != nullptr && !v->get_bit_unchecked(start + j)) {
        keys_.push_back_unchecked(K{0});
        continue;
      }
      const std::optional<K> r = rebase_key(base, src[j]);
      if (!r && status_) status_ = EngineError::compute("The maximum key is too small");
      // A key that cannot be held is stored as 0, so the growable stays consistent after the failure.
      keys_.push_back_unchecked(r.value_or(K{0}));
    }
  }

  void append_nulls(size_t count) override {
    validity_.append_nulls(count, keys_.size());
    keys_.extend_constant(count, K{0});
  }

  size_t len() const override { return keys_.size(); }
  Status status() const override { return status_; }

  ArrayRef finish_boxed() override {
    std::optional<Bitmap> validity = validity_.finish();
    Vec<K> keys = std::move(keys_);
    keys_ = Vec<K>();
    auto key_array = PrimitiveArray<K>::new_unchecked(default_arrow_dtype<K>(), Buffer<K>(std::move(keys)),
                                                      std::move(validity));
    auto out = DictionaryArray<K>::try_new_unchecked_keys(dtype_, std::move(key_array), values_->boxed_clone());
    if (!out) panic(out.error().display());
    return std::make_unique<DictionaryArray<K>>(std::move(*out));
  }

 private:
  std::vector<const DictionaryArray<K>*> sources_;
  ArrowDataType dtype_;
  Vec<K> keys_;
  GrowableValidity validity_;
  std::vector<uint64_t> offsets_;
  ArrayRef values_;
  size_t capacity_;
  Status status_;
};

}  // namespace

Result<GrowableRef> make_dictionary_growable(std::span<const Array* const> sources, bool use_validity,
                                             size_t capacity) {
  const IntegerType key = sources[0]->dtype().to_physical_type().key_type();
  return visit_dictionary_key(key, [&]<class K>(std::type_identity<K>) -> Result<GrowableRef> {
    auto g = std::make_unique<DictionaryGrowable<K>>(sources, use_validity, capacity);
    VEXIL_TRY(g->init_values());
    return GrowableRef(std::move(g));
  });
}

}  // namespace vexil::arrow

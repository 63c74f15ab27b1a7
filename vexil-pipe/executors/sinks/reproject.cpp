/// The re-project sink.
#include "vexil-pipe/executors/sinks/reproject.h"

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-pipe/executors/sources/reproject.h"

namespace vexil::pipe {

void ReprojectPipeSink::merge_from(PipeSink& other) {
  auto* o = dynamic_cast<ReprojectPipeSink*>(&other);
  // The cast yields null for another kind of sink, so this check must come before the dereference
  // below.
  VEXIL_ASSERT(o != nullptr, "a re-project sink merges forks of its own kind");
  // Only the wrapped sinks hold rows; `fork` hands on the same target schema, so there is none to
  // merge.
  inner_->merge_from(*o->inner_);
}

Result<SinkOutput> ReprojectPipeSink::finish(const PipeContext& context) {
  VEXIL_ASSIGN_OR_RETURN(SinkOutput out, inner_->finish(context));
  if (auto* frame = std::get_if<DataFrame>(&out.v)) {
    std::vector<NameStr> names;
    names.reserve(target_schema_->len());
    // Names are taken in schema order, which sets the output's column order; the schema's types
    // play no part.
    for (const auto& [name, dtype] : *target_schema_) names.push_back(name);
    VEXIL_ASSIGN_OR_RETURN(DataFrame selected, frame_select(*frame, names));
    return SinkOutput::frame(std::move(selected));
  }
  if (auto* source = std::get_if<PipeSourcePtr>(&out.v)) {
    // The new source takes ownership of the inner one.
    return SinkOutput{
        PipeSourcePtr(std::make_unique<ReprojectPipeSource>(target_schema_, std::move(*source)))};
  }
  panic("not implemented");
}

}  // namespace vexil::pipe

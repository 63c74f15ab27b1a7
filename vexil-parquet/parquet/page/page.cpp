/// Assembling pages from their headers, the headers of pages to write, and the page diagnostics.
#include "vexil-parquet/parquet/page/page.h"

#include <fmt/format.h>
#include <unistd.h>

#include <limits>

#include "vexil-error/debug_text.h"
#include "vexil-error/env.h"
#include "vexil-error/panic.h"
#include "vexil-parquet/parquet/encoding/encoding.h"

namespace vexil::parquet {
namespace {

// Turns decoded thrift headers and payload views into RawPage values for the reader, and turns raw
// pages back into thrift headers for the writer. On the way in, assemble_raw_page maps the wire
// type to a PageKind, requires the matching nested header and moves header and payload into the
// page. On the way out, sizes are checked against this limit before they are narrowed to the
// signed 32-bit thrift fields. The small accessors hide which header version or buffer kind a page
// holds.
constexpr uint64_t kI32Max = uint64_t(std::numeric_limits<int32_t>::max());

const char* repetition_name(NodeRepetition r) {
  switch (r) {
    case NodeRepetition::Required:
      return "Required";
    case NodeRepetition::Optional:
      return "Optional";
    case NodeRepetition::Repeated:
      return "Repeated";
  }
  // Reached only by a value outside the three enumerators; it keeps the function from running off
  // its end without a return value.
  return "Required";
}

// Takes the raw thrift number because a header may carry an encoding the engine does not know;
// that prints as None instead of failing the page.
std::string encoding_debug(int32_t thrift) {
  if (auto e = encoding_of_thrift(thrift)) return fmt::format("Some({})", encoding_name(*e));
  return "None";
}

// One line in one write, so that lines of pages read on several threads never interleave.
void write_line(int fd, const std::string& line) {
  const char* p = line.data();
  size_t left = line.size();
  // write may accept only part of the line, so the loop resumes after the bytes taken: 80 bytes
  // with 50 accepted leaves 30 for the next call.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;  // a diagnostic that cannot be written is dropped
    p += n;
    left -= size_t(n);
  }
}

}  // namespace

// The page reader switches on the same raw numbers in next_raw_page and read_dictionary_page, so a
// new page type has to be added in all three places.
ParquetResult<PageKind> page_kind_from_thrift(int32_t value) {
  switch (value) {
    case 0:
      return PageKind::DataPage;
    case 2:
      return PageKind::DictionaryPage;
    case 3:
      return PageKind::DataPageV2;
    default:
      return ParquetFormatError::out_of_spec("Thrift out of range");
  }
}

int32_t data_header_num_values(const DataHeader& header) {
  // The generic lambda compiles for both header versions because each has a num_values field; a
  // third version in the variant would need one as well.
  return std::visit([](const auto& h) { return h.num_values; }, header);
}

int32_t data_header_encoding(const DataHeader& header) {
  return std::visit([](const auto& h) { return int32_t(h.encoding); }, header);
}

const std::optional<format::Statistics>& data_header_statistics(const DataHeader& header) {
  return std::visit(
      [](const auto& h) -> const std::optional<format::Statistics>& { return h.statistics; },
      header);
}

// The span owns nothing. It must not be used after the buffer is destroyed, reassigned or, for a
// shared buffer, converted by page_buffer_make_owned.
std::span<const uint8_t> page_buffer_bytes(const PageBuffer& buffer) {
  if (auto* shared = std::get_if<SharedBytes>(&buffer)) return shared->bytes();
  return std::get<std::vector<uint8_t>>(buffer);
}

std::vector<uint8_t>& page_buffer_make_owned(PageBuffer& buffer) {
  if (auto* shared = std::get_if<SharedBytes>(&buffer)) {
    // The copy has to be finished before the assignment below, which destroys the SharedBytes that
    // `shared` points to. A buffer that is already a vector skips this block and is returned
    // without copying.
    std::vector<uint8_t> copy(shared->bytes().begin(), shared->bytes().end());
    buffer = std::move(copy);
  }
  return std::get<std::vector<uint8_t>>(buffer);
}

std::string primitive_type_debug(const PrimitiveType& type) {
  const FieldInfo& f = type.field_info;
  const std::string id = f.id ? fmt::format("Some({})", *f.id) : std::string("None");
  const std::string logical =
      type.logical_type ? fmt::format("Some({})", type.logical_type->debug()) : std::string("None");
  const std::string converted = type.converted_type
                                    ? fmt::format("Some({})", type.converted_type->debug())
                                    : std::string("None");
  // Doubled braces are fmt escapes and print as single ones. Optional parts were rendered
  // beforehand as Some(...) or None, so the format string has one shape for every type.
  return fmt::format(
      "PrimitiveType {{ field_info: FieldInfo {{ name: {}, repetition: {}, id: {} }}, "
      "logical_type: {}, converted_type: {}, physical_type: {} }}",
      debug_str(f.name.view()), repetition_name(f.repetition), id, logical, converted,
      type.physical_type.debug());
}

bool verbose_pages() {
  // A function-local static is initialised once, even when several threads ask first, so the
  // environment is not read again for each page.
  static const bool on = env_text("PARQUET_DO_VERBOSE").has_value();
  return on;
}

// The payload is moved into the page without touching its bytes, while the descriptor is copied so
// that each data page carries its own. Size checks on the payload itself belong to the caller;
// here only the header's fields are examined.
ParquetResult<RawPage> assemble_raw_page(format::PageHeader header, SharedBytes payload,
                                         PageCodec compression, const Descriptor& descriptor) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(PageKind kind, page_kind_from_thrift(int32_t(header.type_)));
  // Must come before the cast: -1 converted to uint64_t would become 18446744073709551615 and pass
  // as a huge size.
  if (header.uncompressed_page_size < 0) return parquet_error_from_int_conversion();
  const uint64_t uncompressed = uint64_t(header.uncompressed_page_size);
  const bool verbose = verbose_pages();
  switch (kind) {
    case PageKind::DictionaryPage: {
      if (!header.dictionary_page_header) {
        return ParquetFormatError::out_of_spec(
            "The page header type is a dictionary page but the dictionary header is empty");
      }
      const format::DictionaryPageHeader& d = *header.dictionary_page_header;
      // Printed before the count is checked, so a page rejected for a negative count still leaves
      // its diagnostic line.
      if (verbose) {
        write_line(2, fmt::format("Parquet DictPage ( num_values: {}, datatype: {} )\n",
                                  d.num_values, primitive_type_debug(descriptor.primitive_type)));
      }
      if (d.num_values < 0) return parquet_error_from_int_conversion();
      // The flag is optional in the header; a dictionary that does not state it is treated as
      // unsorted.
      return RawPage(RawDictPage{std::move(payload), uint64_t(d.num_values), uncompressed,
                                 compression, d.is_sorted.value_or(false)});
    }
    case PageKind::DataPage: {
      if (!header.data_page_header) {
        return ParquetFormatError::out_of_spec(
            "The page header type is a v1 data page but the v1 data header is empty");
      }
      // The line has to be built before the return below, which moves the nested header out of
      // `header`.
      if (verbose) {
        write_line(
            2, fmt::format("Parquet DataPageV1 ( num_values: {}, datatype: {}, encoding: {} )\n",
                           header.data_page_header->num_values,
                           primitive_type_debug(descriptor.primitive_type),
                           encoding_debug(int32_t(header.data_page_header->encoding))));
      }
      return RawPage(RawDataPage{std::nullopt, DataHeader(std::move(*header.data_page_header)),
                                 descriptor, std::move(payload), uncompressed, compression});
    }
    case PageKind::DataPageV2: {
      if (!header.data_page_header_v2) {
        return ParquetFormatError::out_of_spec(
            "The page header type is a v2 data page but the v2 data header is empty");
      }
      if (verbose) {
        write_line(
            1, fmt::format("Parquet DataPageV2 ( num_values: {}, datatype: {}, encoding: {} )\n",
                           header.data_page_header_v2->num_values,
                           primitive_type_debug(descriptor.primitive_type),
                           encoding_debug(int32_t(header.data_page_header_v2->encoding))));
      }
      return RawPage(RawDataPage{std::nullopt, DataHeader(std::move(*header.data_page_header_v2)),
                                 descriptor, std::move(payload), uncompressed, compression});
    }
  }
  // Each PageKind returns from its own case and page_kind_from_thrift yields no other value, so
  // control does not get here.
  VEXIL_UNREACHABLE();
}

// Takes the page by value so that the payload can be moved out instead of copied. Callers must
// already know the kind, as read_dictionary_page does after seeing type 2.
RawDictPage into_raw_dict_page(RawPage page) {
  if (auto* dict = std::get_if<RawDictPage>(&page)) return std::move(*dict);
  VEXIL_UNREACHABLE();
}

namespace {

// Guards the int32_t casts of both header builders and must run before them. The limit is
// inclusive: 2147483647 bytes pass, 2147483648 fail. The uncompressed size is tested first, so it
// is the one reported when both are too large.
ParquetResult<void> check_page_sizes(uint64_t uncompressed, uint64_t compressed) {
  if (uncompressed > kI32Max) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "A page can only contain i32::MAX uncompressed bytes. This one contains {}", uncompressed));
  }
  if (compressed > kI32Max) {
    return ParquetFormatError::out_of_spec(fmt::format(
        "A page can only contain i32::MAX compressed bytes. This one contains {}", compressed));
  }
  return {};
}

}  // namespace

ParquetResult<format::PageHeader> data_page_write_header(const RawDataPage& page) {
  // The compressed size is measured from the buffer, so the header agrees with the bytes held; the
  // uncompressed size cannot be derived from them and is taken from the page's field.
  const uint64_t compressed = page_buffer_bytes(page.buffer).size();
  VEXIL_PARQUET_TRY(check_page_sizes(page.uncompressed_page_size, compressed));
  format::PageHeader h;
  h.uncompressed_page_size = int32_t(page.uncompressed_page_size);
  h.compressed_page_size = int32_t(compressed);
  if (auto* v1 = std::get_if<format::DataPageHeader>(&page.header)) {
    h.type_ = format::PageType::DATA_PAGE;
    // Copies the nested header, since the page is const and remains usable for writing its payload
    // afterwards.
    h.data_page_header = *v1;
  } else {
    h.type_ = format::PageType::DATA_PAGE_V2;
    h.data_page_header_v2 = std::get<format::DataPageHeaderV2>(page.header);
  }
  return h;
}

ParquetResult<format::PageHeader> dict_page_write_header(const RawDictPage& page) {
  const uint64_t compressed = page_buffer_bytes(page.buffer).size();
  VEXIL_PARQUET_TRY(check_page_sizes(page.uncompressed_page_size, compressed));
  // The count is 64 bits wide in the page but 32 in thrift, so it needs its own check besides the
  // two sizes.
  if (page.num_values > kI32Max) {
    return ParquetFormatError::out_of_spec(
        fmt::format("A dictionary page can only contain i32::MAX items. This one contains {}",
                    page.num_values));
  }
  format::PageHeader h;
  h.type_ = format::PageType::DICTIONARY_PAGE;
  h.uncompressed_page_size = int32_t(page.uncompressed_page_size);
  h.compressed_page_size = int32_t(compressed);
  // The page's own is_sorted is not written. A dictionary marked sorted in memory therefore reads
  // back as unsorted, because assemble_raw_page turns the absent flag into false.
  h.dictionary_page_header =
      format::DictionaryPageHeader{int32_t(page.num_values), format::Encoding::PLAIN, std::nullopt};
  return h;
}

}  // namespace vexil::parquet

#pragma once

// How the queue's last filter (vqmframe) hands each document of a job to the backend: CUPS runs
// the filter once per document, banner pages included, and the backend receives their frames back
// to back. A frame is
//   kStart                                   8 bytes
//   chunks: length (kLengthBytes, big-endian, 1..kMaxChunkLength), then that many bytes
//   the end mark: a length of 0, then the document's length (kTotalBytes, big-endian)
// so a document's bounds come from the lengths its filter wrote, never from its content, and the
// filter streams a document of any size without holding it. Constant data, plain C++ (the filter
// does not link Qt).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace DocumentFrame {

// The queue's final content type: CUPS names it in FINAL_CONTENT_TYPE when the queue's filter
// chain ends in the frame filter.
inline constexpr std::string_view kFramedType = "application/vnd.vqm-framed-pdf";
inline constexpr std::string_view kStart = "VQMDOC1\n";
inline constexpr std::size_t kLengthBytes = 4;
inline constexpr std::uint32_t kMaxChunkLength = 64 * 1024;
inline constexpr std::size_t kTotalBytes = 8;

} // namespace DocumentFrame

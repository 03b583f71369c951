#include "exchange/transport.h"

namespace kolt2 {

WriteResult WriteResult::Of(std::size_t count, std::size_t written, WriteError error) {
  if (written >= count) return {WriteStatus::Written, count, WriteError::None};
  // A write that ended early for no reason it could name still failed.
  if (error == WriteError::None) error = WriteError::Other;
  if (written > 0) return {WriteStatus::Short, written, error};
  return {WriteStatus::Failed, 0, error};
}

}  // namespace kolt2

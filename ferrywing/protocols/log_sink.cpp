#include "ferrywing/protocols/log_sink.h"

namespace ferrywing {

LogColour ColourOf(LogKind kind) {
  switch (kind) {
    case LogKind::Command: return {0, 0, 64};
    case LogKind::Reply: return {0, 64, 0};
    case LogKind::Status: break;
  }
  return {255, 0, 0};
}

}  // namespace ferrywing

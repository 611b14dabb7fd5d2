// The file layer's tests stand for the tool, whose reads first put back what a rewrite in
// place cut short left: the tool turns that on in main(), and these tests before theirs.
#include "quorvane/textfile.h"

namespace {

const bool kRepairing = (quorvane::RepairRewritesOnRead(), true);

}  // namespace

#include "member_row_order.h"

#include "text_cp936.h"

namespace {

bool Active(BYTE state) { return state == 1 || state == 2; }

// Unsigned bytes up to the end of the shorter name; a name that is a prefix of the other is lower.
bool NameLower(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

}  // namespace

MemberOrderKey MakeOrderKey(const MemberInfo& info) {
  // A character code page 936 cannot hold sorts as '?', as it would show on a Windows terminal.
  return MemberOrderKey{info, ToCp936Lossy(info.name)};
}

bool RowGoesBefore(const MemberOrderKey& n, const MemberOrderKey& r) {
  if (n.info.role < r.info.role) return true;
  if (n.info.role != r.info.role) return false;
  const bool rFloor = Active(r.info.floorState), rControl = Active(r.info.dataControlState);
  const bool nActive = Active(n.info.floorState) || Active(n.info.dataControlState);
  if (rFloor && rControl) return nActive && NameLower(n.name936, r.name936);
  if (rFloor || rControl) return false;
  return nActive || NameLower(n.name936, r.name936);
}

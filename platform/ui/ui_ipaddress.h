// The IP address control ("SysIPAddress32"): four fields of 0..255 separated by dots. A field
// takes digits only; typing the third digit or "." moves on to the next field, and a value above
// 255 becomes 255 when the field is left or the address is read. IPM_GETADDRESS gives the address
// with the first field in the most significant byte (blank fields count 0) and answers how many
// fields are not blank; IPM_ISBLANK answers whether all four are. The parent hears EN_CHANGE.
#pragma once
#include "ui_wnd.h"

inline constexpr UINT IPM_CLEARADDRESS = WM_USER + 100;
inline constexpr UINT IPM_SETADDRESS = WM_USER + 101;
inline constexpr UINT IPM_GETADDRESS = WM_USER + 102;
inline constexpr UINT IPM_SETFOCUS = WM_USER + 104;
inline constexpr UINT IPM_ISBLANK = WM_USER + 105;

inline constexpr DWORD MAKEIPADDRESS(BYTE b1, BYTE b2, BYTE b3, BYTE b4) {
  return (static_cast<DWORD>(b1) << 24) | (static_cast<DWORD>(b2) << 16) | (static_cast<DWORD>(b3) << 8) | b4;
}
inline constexpr BYTE FIRST_IPADDRESS(DWORD a) { return static_cast<BYTE>(a >> 24); }
inline constexpr BYTE SECOND_IPADDRESS(DWORD a) { return static_cast<BYTE>(a >> 16); }
inline constexpr BYTE THIRD_IPADDRESS(DWORD a) { return static_cast<BYTE>(a >> 8); }
inline constexpr BYTE FOURTH_IPADDRESS(DWORD a) { return static_cast<BYTE>(a); }

// Registers "SysIPAddress32" (idempotent; the standard controls register it too).
void EnsureIPAddressClass();

class CIPAddressCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetAddress(DWORD address) { SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(address)); }
  void SetAddress(BYTE b1, BYTE b2, BYTE b3, BYTE b4) { SetAddress(MAKEIPADDRESS(b1, b2, b3, b4)); }
  // The number of fields that are not blank.
  int GetAddress(DWORD& address) const {
    return static_cast<int>(::SendMessage(m_hWnd, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)));
  }
  int GetAddress(BYTE& b1, BYTE& b2, BYTE& b3, BYTE& b4) const {
    DWORD a = 0;
    int n = GetAddress(a);
    b1 = FIRST_IPADDRESS(a);
    b2 = SECOND_IPADDRESS(a);
    b3 = THIRD_IPADDRESS(a);
    b4 = FOURTH_IPADDRESS(a);
    return n;
  }
  BOOL IsBlank() const { return static_cast<BOOL>(::SendMessage(m_hWnd, IPM_ISBLANK)); }
  void ClearAddress() { SendMessage(IPM_CLEARADDRESS); }
  void SetFieldFocus(WORD field) { SendMessage(IPM_SETFOCUS, field); }
};

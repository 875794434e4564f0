/*
 * Asks the user for a link address and tiles a bitmap strip along the dialog's top. Setup binds
 * the controls and loads the strip, which painting then relies on. OK passes the typed text
 * through AcceptsAddress before storing it.
 */
#include "dlg_new_url.h"

#include <QString>
#include <QUrl>

#include "docshare_resources.h"

CDlgNewUrl::CDlgNewUrl(CWnd* parent) : CDialog(IDD_NEW_URL, parent) { RegisterDocShareResources(); }

CDlgNewUrl::~CDlgNewUrl() = default;

bool CDlgNewUrl::AcceptsAddress(const std::string& address) {
  const QString text = QString::fromStdString(address).trimmed();
  // An explicit scheme, or what a bare path would be taken for.
  if (QUrl(text).scheme().compare("file", Qt::CaseInsensitive) == 0) return false;
  if (text.startsWith('/') || text.startsWith('\\')) return false;
  return true;
}

BOOL CDlgNewUrl::OnInitDialog() {
  CDialog::OnInitDialog();
  m_editUrl.SubclassDlgItem(IDC_NEW_URL_ADDRESS, this);
  m_editUrl.SetLimitText(kMaxAddress);
  m_btnOK.SubclassDlgItem(IDOK, this);
  m_btnCancel.SubclassDlgItem(IDCANCEL, this);
  m_band.LoadBitmap(IDB_NEW_URL_BAND);
  m_editUrl.SetFocus();
  return FALSE;  // the focus is set
}

void CDlgNewUrl::OnOK() {
  const std::string address = m_editUrl.GetWindowText().GetString();
  if (!AcceptsAddress(address)) return;  // stays open, without a message
  m_strUrl = address;
  CDialog::OnOK();
}

BOOL CDlgNewUrl::OnEraseBkgnd(CDC* dc) {
  const BOOL done = CDialog::OnEraseBkgnd(dc);
  if (!m_band.GetSafeHandle()) return done;
  BITMAP bm{};
  m_band.GetBitmap(&bm);
  const CSize size(bm.bmWidth, bm.bmHeight);
  // A zero width would keep x at 0 and never end the loop below. With a width of 200 and a client
  // 500 wide, the strip is drawn at 0, 200 and 400.
  if (size.cx <= 0 || size.cy <= 0) return done;
  CRect client;
  GetClientRect(&client);
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(&m_band);
  for (int x = 0; x < client.Width(); x += size.cx) dc->BitBlt(x, 0, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
  return TRUE;
}

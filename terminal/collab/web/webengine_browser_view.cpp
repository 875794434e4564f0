/*
 * Implements IBrowserView on Qt WebEngine. Each view owns a page on one shared profile and passes
 * page signals, navigation requests and filtered input to the IBrowserViewEvents set with
 * SetEvents, or to nobody while none is set. Form posts take a longer way: an injected script
 * reports the form over a web channel to CFormSink, which leaves it as the pending post; the
 * form's second submission then reaches acceptNavigationRequest, which joins the two into one
 * OnNavigateStart. CreateWebEngineBrowserView makes the views, once UseWebEngineBrowserViews has
 * installed it as the factory.
 */
#include "webengine_browser_view.h"

#include <optional>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "paths.h"
#include "ui.h"
#include "web_log.h"
#include "web_policy.h"
#include "web_view.h"

namespace {

// Written in the one form FilterReceivedHeaders yields, so a receiver's filter returns it
// unchanged.
constexpr const char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";

// Reports each form post before it leaves, then lets it go: the submission is held until the
// report's answer comes back, so the report always arrives before the navigation starts.
constexpr const char kFormScript[] = R"JS(
(function() {
  if (window.__confdeskForms) return;
  window.__confdeskForms = true;
  new QWebChannel(qt.webChannelTransport, function(channel) {
    var sink = channel.objects.confdeskForms;
    document.addEventListener('submit', function(e) {
      var form = e.target;
      if (!(form instanceof HTMLFormElement) || e.defaultPrevented) return;
      if (form.__confdeskReported) { form.__confdeskReported = false; return; }
      var method = (form.getAttribute('method') || 'get').toLowerCase();
      if (method !== 'post') return;
      var submitter = e.submitter || null;
      var data = new FormData(form);
      if (submitter && submitter.name) data.append(submitter.name, submitter.value || '');
      var body = new URLSearchParams(data).toString();
      var password = form.querySelector('input[type=password]') !== null;
      var enctype = (form.getAttribute('enctype') || 'application/x-www-form-urlencoded').toLowerCase();
      e.preventDefault();
      sink.submitted(form.action, enctype, body, password, function() {
        form.__confdeskReported = true;
        if (submitter) form.requestSubmit(submitter); else form.requestSubmit();
      });
    }, false);
  });
})();
)JS";

QWebEngineProfile* WebProfile() {
  // A QPointer, because the profile is a child of qApp and is deleted with it; the pointer then
  // reads null instead of dangling.
  static QPointer<QWebEngineProfile> profile;
  if (profile) return profile;
  profile = new QWebEngineProfile(QStringLiteral("confdesk-web"), qApp);
  // No separator is added, so GetAppDataDir must return a path that ends in one for the folder to
  // lie inside it.
  const QString folder = QString::fromStdString(GetAppDataDir()) + QStringLiteral("WebProfile");
  profile->setPersistentStoragePath(folder);
  profile->setCachePath(folder + QStringLiteral("/Cache"));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* request) {
    WebFrameLog().Print("download of %s cancelled", request->url().toString().toUtf8().constData());
    request->cancel();
  });
  // The channel's client script, then ours, in the isolated world at document creation.
  QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString source;
  // If the resource cannot be opened, source stays empty and the form script finds no QWebChannel.
  // Forms then submit without a report, so no pending post exists when the navigation starts.
  if (channelJs.open(QIODevice::ReadOnly)) source = QString::fromUtf8(channelJs.readAll());
  else WebFrameLog().Print("the web channel's script is missing: form posts are shared as their URL only");
  QWebEngineScript script;
  script.setName(QStringLiteral("confdesk-forms"));
  // The order matters: our script uses the QWebChannel class that the first part defines.
  script.setSourceCode(source + QString::fromUtf8(kFormScript));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // Must be the world given to setWebChannel, or the script has no transport to reach the sink.
  // The page's own scripts run in the main world and do not see that object.
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  // Only forms of the main frame are reported, matching acceptNavigationRequest, which describes
  // main frame navigations only.
  script.setRunsOnSubFrames(false);
  profile->scripts()->insert(script);
  return profile;
}

class CWebEngineBrowserView;

// The channel object the form script reports to.
class CFormSink : public QObject {
  Q_OBJECT
 public:
  explicit CFormSink(CWebEngineBrowserView* owner) : m_owner(owner) {}
 public slots:
  bool submitted(const QString& action, const QString& enctype, const QString& body, bool password);

 private:
  // Not owned. The owner's destructor deletes the page, and with it the channel and this sink, so
  // the pointer stays valid for the sink's life.
  CWebEngineBrowserView* m_owner;
};

class CWebEnginePage : public QWebEnginePage {
 public:
  CWebEnginePage(QWebEngineProfile* profile, CWebEngineBrowserView* owner) : QWebEnginePage(profile), m_owner(owner) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  // Alert, confirm and prompt return at once, the last two as if cancelled, so these calls open no
  // dialog.
  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                const QString& source) override {
    WebFrameLog().Print("page script: %s (%s:%d)", message.left(300).toUtf8().constData(), source.left(200).toUtf8().constData(),
           line);
  }

 private:
  CWebEngineBrowserView* m_owner;
};

class CWebEngineBrowserView : public QObject, public IBrowserView {
 public:
  explicit CWebEngineBrowserView(CWnd* host) {
    // No parent is passed, and setPage does not take the page over, so the destructor has to
    // delete it.
    m_page = new CWebEnginePage(WebProfile(), this);
    // Windows opened by script get as far as createWindow, where OnNewWindow decides about them.
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    m_channel = new QWebChannel(m_page);
    m_sink = new CFormSink(this);
    m_sink->setParent(m_channel);
    m_channel->registerObject(QStringLiteral("confdeskForms"), m_sink);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    m_view = new QWebEngineView(host->GetWidget());
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->installEventFilter(this);
    m_view->show();
    QObject::connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
      if (!m_events) return;
      m_events->OnNavigateComplete(m_page->url().toString(QUrl::FullyEncoded).toStdString());
      UpdateCommandStates();
    });
    QObject::connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
      if (url != QUrl(QStringLiteral("about:blank"))) m_blank = false;
      UpdateCommandStates();
    });
    QObject::connect(m_page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
      if (m_events) m_events->OnTitleChange(title.toStdString());
    });
    QObject::connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
      if (m_events) m_events->OnStatusTextChange(url.toStdString());
    });
    // GetScroll answers from the last values signalled here.
    QObject::connect(m_page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF& p) { m_scroll = p; });
    QObject::connect(m_page, &QWebEnginePage::contentsSizeChanged, this, [this](const QSizeF& s) { m_contents = s; });
  }

  ~CWebEngineBrowserView() override {
    // Cleared first, so that signals raised while the view and the page are torn down do not reach
    // the listener.
    m_events = nullptr;
    delete m_view.data();  // the view first: it holds the page
    delete m_page;
  }

  void SetEvents(IBrowserViewEvents* events) override { m_events = events; }

  void Navigate(const BrowserNavigation& navigation) override {
    m_blank = false;
    const QUrl url(QString::fromStdString(navigation.url), QUrl::TolerantMode);
    if (navigation.postData.empty()) {
      m_page->load(url);
      return;
    }
    QWebEngineHttpRequest request(url, QWebEngineHttpRequest::Post);
    request.setPostData(QByteArray::fromStdString(navigation.postData));
    // Of the headers in the navigation only the content type reaches the request, and without line
    // breaks. When there is none, none is set here.
    const std::string type = ContentTypeOf(FilterReceivedHeaders(navigation.headers));
    if (!type.empty()) request.setHeader(QByteArrayLiteral("Content-Type"), QByteArray::fromStdString(type));
    m_page->load(request);
  }
  void Stop() override { m_page->triggerAction(QWebEnginePage::Stop); }
  void Refresh() override { m_page->triggerAction(QWebEnginePage::Reload); }
  void GoBack() override { m_page->triggerAction(QWebEnginePage::Back); }
  void GoForward() override { m_page->triggerAction(QWebEnginePage::Forward); }
  std::string LocationUrl() const override {
    // A reset view shows "about:blank" at once, before the blank page has replaced the old one.
    if (m_blank) return "about:blank";
    return m_page->url().toString(QUrl::FullyEncoded).toStdString();
  }
  bool GetScroll(BrowserScroll* scroll) const override {
    scroll->left = static_cast<int32_t>(qRound(m_scroll.x()));
    scroll->top = static_cast<int32_t>(qRound(m_scroll.y()));
    scroll->width = static_cast<int32_t>(qRound(m_contents.width()));
    scroll->height = static_cast<int32_t>(qRound(m_contents.height()));
    return true;
  }
  void SetScroll(int32_t left, int32_t top) override {
    // The script runs asynchronously, so GetScroll gives the new position only after
    // scrollPositionChanged has arrived.
    m_page->runJavaScript(QStringLiteral("window.scrollTo(%1, %2);").arg(left).arg(top),
                          QWebEngineScript::ApplicationWorld);
  }
  void Reset() override {
    // A report left from the old page must not be joined to a navigation after the view is reused.
    m_pending = {};
    m_hasPending = false;
    m_blank = true;
    m_page->triggerAction(QWebEnginePage::Stop);
    m_page->load(QUrl(QStringLiteral("about:blank")));
    m_page->history()->clear();
    m_scroll = {};
  }
  void SetBounds(int width, int height) override {
    if (m_view) m_view->setGeometry(0, 0, width, height);
  }

  QWebEnginePage* Page() const { return m_page; }
  QWebEngineView* View() const { return m_view; }
  IBrowserViewEvents* Events() const { return m_events; }

  // A form post reported by the page's script: kept until its navigation starts.
  struct PendingPost {
    QUrl action;
    std::string body;
    bool password = false;
    bool urlEncoded = true;
  };
  void SetPending(PendingPost post) { m_pending = std::move(post); m_hasPending = true; }
  bool TakePending(const QUrl& url, PendingPost* post) {
    if (!m_hasPending) return false;
    // The report is spent whether or not it matches, so a stale one cannot join a later
    // submission.
    m_hasPending = false;
    // Fragments are left out of the comparison: an action ending in "/x#top" matches a navigation
    // to the same address ending in "/x".
    if (m_pending.action.adjusted(QUrl::RemoveFragment) != url.adjusted(QUrl::RemoveFragment)) return false;
    *post = std::move(m_pending);
    return true;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_view && event->type() == QEvent::ChildAdded) {
      // The widget that takes the page's input appears once the page has a renderer.
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) child->installEventFilter(this);
      return false;
    }
    std::optional<BrowserInput> input;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool right = mouse->button() == Qt::RightButton;
        const bool left = mouse->button() == Qt::LeftButton;
        if (!right && !left) break;
        if (event->type() == QEvent::MouseButtonPress) input = right ? BrowserInput::RightDown : BrowserInput::LeftDown;
        else if (event->type() == QEvent::MouseButtonRelease) input = right ? BrowserInput::RightUp : BrowserInput::LeftUp;
        else input = right ? BrowserInput::RightDouble : BrowserInput::LeftDouble;
        break;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      // Qt sends ShortcutOverride ahead of the key press, so it is put to the events as well; one
      // key stroke can thus give several Key inputs.
      case QEvent::ShortcutOverride:
        input = BrowserInput::Key;
        break;
      case QEvent::ContextMenu:
        // Swallowed without asking the events, whoever has data control.
        return true;
      default: break;
    }
    // A true answer ends the event here; false lets it go on to the page.
    if (input && m_events) return m_events->OnInput(*input);
    return false;
  }

 private:
  void UpdateCommandStates() {
    if (!m_events) return;
    m_events->OnCommandStateChange(BrowserCommand::Back, m_page->history()->canGoBack());
    m_events->OnCommandStateChange(BrowserCommand::Forward, m_page->history()->canGoForward());
  }

  CWebEnginePage* m_page = nullptr;
  QPointer<QWebEngineView> m_view;  // a child of the host window's widget, which may go first
  QWebChannel* m_channel = nullptr;
  CFormSink* m_sink = nullptr;
  IBrowserViewEvents* m_events = nullptr;
  QPointF m_scroll;
  QSizeF m_contents;
  PendingPost m_pending;
  bool m_hasPending = false;
  bool m_blank = false;  // reset: "about:blank" until the next navigation
};

bool CFormSink::submitted(const QString& action, const QString& enctype, const QString& body, bool password) {
  CWebEngineBrowserView::PendingPost post;
  post.action = QUrl(action);
  post.body = body.toStdString();
  post.password = password;
  // The script has already lower-cased the enctype and filled in the default, so an exact
  // comparison is enough.
  post.urlEncoded = enctype == QStringLiteral("application/x-www-form-urlencoded");
  // Must be stored before the return: the return is the answer on which the script submits the
  // form again, and TakePending then looks for this report.
  m_owner->SetPending(std::move(post));
  return true;
}

bool CWebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (!isMainFrame || !m_owner->Events()) return true;
  BrowserNavigation navigation;
  navigation.url = url.toString(QUrl::FullyEncoded).toStdString();
  CWebEngineBrowserView::PendingPost post;
  // The type is tested first, so that a link or a plain load does not use up the waiting report.
  if (type == NavigationTypeFormSubmitted && m_owner->TakePending(url, &post)) {
    navigation.hasPassword = post.password;
    // A url-encoded post with an empty body is reported like a plain navigation, as CWebView keeps
    // nothing without post data.
    if (post.urlEncoded && !post.body.empty()) {
      navigation.headers = kFormHeader;
      navigation.postData = post.body;
    } else if (!post.urlEncoded) {
      WebFrameLog().Print("a form post encoded otherwise than url-encoded is shared as its URL only");
    }
  }
  m_owner->Events()->OnNavigateStart(navigation);
  // The request is allowed in every case; the events are informed, not asked.
  return true;
}

QWebEnginePage* CWebEnginePage::createWindow(WebWindowType) {
  if (!m_owner->Events()) return nullptr;
  // The engine loads the new window into the page returned here, so the target must be a view of
  // this kind. A null target, or one of another kind, refuses the window.
  IBrowserView* target = m_owner->Events()->OnNewWindow();
  auto* view = dynamic_cast<CWebEngineBrowserView*>(target);
  return view ? view->Page() : nullptr;
}

}  // namespace

std::unique_ptr<IBrowserView> CreateWebEngineBrowserView(CWnd* host) {
  if (!host || !host->GetWidget()) return nullptr;
  return std::make_unique<CWebEngineBrowserView>(host);
}

QWebEnginePage* WebEnginePageOf(IBrowserView* view) {
  // The cast gives null for a view of another kind and for null itself.
  auto* v = dynamic_cast<CWebEngineBrowserView*>(view);
  return v ? v->Page() : nullptr;
}

QWidget* WebEngineViewOf(IBrowserView* view) {
  auto* v = dynamic_cast<CWebEngineBrowserView*>(view);
  return v ? v->View() : nullptr;
}

QWidget* WebEngineInputWidgetOf(IBrowserView* view) {
  auto* v = dynamic_cast<CWebEngineBrowserView*>(view);
  // The focus proxy is the child widget that takes the input; it is null until the engine has made
  // that widget.
  return v && v->View() ? v->View()->focusProxy() : nullptr;
}

void UseWebEngineBrowserViews() { SetBrowserViewFactory(&CreateWebEngineBrowserView); }

// Qt requires this attribute to be set before the QApplication is created.
void PrepareWebEngineApplication() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

#include "webengine_browser_view.moc"

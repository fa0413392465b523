// The portable build has no windows: the progress window keeps what it would show, for tests.
#include "platform/progress_window.h"

namespace plat {

// Belongs to its ProgressWindow and outlives the simulated window, so the object's methods still
// work after DestroyProgressWindow.
struct ProgressWindow::State {
  fake::ProgressWindowView view;
  std::function<void()> onCancel;
};

namespace {
// Points to the state of the window created last, without owning it.
ProgressWindow::State* g_live = nullptr;
int g_created = 0;
bool g_creationFails = false;
}  // namespace

std::unique_ptr<ProgressWindow> ProgressWindow::Create(ModuleHandle resources, const ProgressWindowTemplate&,
                                                       WindowHandle owner, std::function<void()> onCancel) {
  // Missing resources fail like a template that cannot be used; g_live and the count stay as they
  // were.
  if (g_creationFails || !resources) return nullptr;
  auto state = std::make_unique<State>();
  state->view.exists = true;
  state->view.owner = owner;
  state->onCancel = std::move(onCancel);
  g_live = state.get();
  ++g_created;
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<ProgressWindow>(new ProgressWindow(std::move(state)));
}

ProgressWindow::ProgressWindow(std::unique_ptr<State> state) : m_state(std::move(state)) {}

ProgressWindow::~ProgressWindow() {
  // An older window must not clear a newer one's entry: after creating A and then B, destroying A
  // leaves g_live on B.
  if (g_live == m_state.get()) g_live = nullptr;
}

bool ProgressWindow::Exists() const { return m_state->view.exists; }
// The state's address serves as a unique handle and becomes null once the window is gone.
WindowHandle ProgressWindow::Handle() const { return m_state->view.exists ? m_state.get() : nullptr; }
void ProgressWindow::SetOwner(WindowHandle owner) { m_state->view.owner = owner; }
void ProgressWindow::SetTitle(const std::string& title) { m_state->view.title = title; }
// The label is repainted at once, so each call counts as a repaint, even with the same text.
void ProgressWindow::SetText(const std::string& text) {
  m_state->view.text = text;
  ++m_state->view.repaints;
}
void ProgressWindow::SetBarRange(int min, int max) {
  m_state->view.barMin = min;
  m_state->view.barMax = max;
}
void ProgressWindow::SetBarPos(int pos) { m_state->view.barPos = pos; }
void ProgressWindow::ShowBar(bool show) { m_state->view.barShown = show; }
// Needs both flags: CenterAndShow after the window was destroyed sets visible, yet this still
// returns false.
bool ProgressWindow::IsVisible() const { return m_state->view.exists && m_state->view.visible; }
void ProgressWindow::CenterAndShow() { m_state->view.visible = true; }
void ProgressWindow::Hide() { m_state->view.visible = false; }
void ProgressWindow::Repaint() { ++m_state->view.repaints; }
bool ProgressWindow::PreTranslate(Msg*) { return false; }

namespace fake {
const ProgressWindowView* CurrentProgressWindow() { return g_live && g_live->view.exists ? &g_live->view : nullptr; }
int ProgressWindowsCreated() { return g_created; }
void SetProgressWindowCreationFails(bool fails) { g_creationFails = fails; }
// Runs the callback directly on the caller's thread; the window stays as it is.
void PressProgressCancel() {
  if (g_live && g_live->view.exists && g_live->onCancel) g_live->onCancel();
}
// Only marks the window as gone. The ProgressWindow object remains and reports it through Exists.
void DestroyProgressWindow() {
  if (!g_live) return;
  g_live->view.exists = false;
  g_live->view.visible = false;
}
// Resets the counter and the forced failure, but leaves a live window alone.
void ResetProgressWindows() {
  g_created = 0;
  g_creationFails = false;
}
}  // namespace fake

}  // namespace plat

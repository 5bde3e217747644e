#include "app/shell/SceneGraphChoice.h"

#include "app/platform/GraphicsRenderer.h"
#include "platform/UserFolders.h"

#include <QQuickWindow>
#include <QtGlobal>

namespace kestrane::ui {

SceneGraphChoice::SceneGraphChoice()
    : probe([] {
          // Kept for the session where there is one, so most starts load no OpenGL driver to ask.
          if (const auto runtime = UserFolders::runtimeFolder())
              return GraphicsRenderer::rememberedOpenGLRenderer(*runtime / "Kestrane");
          return GraphicsRenderer::probeOpenGLRenderer();
      }) {}

bool SceneGraphChoice::prefersSoftware() const {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return false;
    const auto renderer = probe();
    return renderer && GraphicsRenderer::isSoftwareRasteriser(*renderer);
}

void SceneGraphChoice::apply() const {
    if (prefersSoftware()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace kestrane::ui

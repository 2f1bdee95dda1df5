#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "check.hpp"

// Lays out a frame without a window: the font atlas (stb's packing and
// rasteriser) and the widgets; the backends' entry points link.
int main(int, char**) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(320, 240);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  CHECK(pixels != nullptr && width > 0 && height > 0);
  // A new window fits itself to its contents in its first frame, unseen.
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    ImGui::Begin("check");
    ImGui::Text("hello");
    ImGui::End();
    ImGui::Render();
  }
  CHECK(ImGui::GetDrawData()->TotalVtxCount > 0);
  ImGui::DestroyContext();
  volatile bool never = false;
  if (never) {
    ImGui_ImplSDL2_InitForOpenGL(nullptr, nullptr);
    ImGui_ImplOpenGL3_Init("#version 330");
  }
  std::printf("imgui %s: atlas %dx%d\n", IMGUI_VERSION, width, height);
  return 0;
}

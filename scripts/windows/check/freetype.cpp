/*
 * Starts FreeType, prints its version and, given a font path, draws 'g' from the file's first
 * face.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include "check.hpp"

// Renders a letter of the font named on the command line, when there is one.
int main(int argc, char** argv) {
  FT_Library library = nullptr;
  CHECK(FT_Init_FreeType(&library) == 0);
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(library, &major, &minor, &patch);
  std::printf("freetype %d.%d.%d\n", major, minor, patch);
  if (argc > 1) {
    FT_Face face = nullptr;
    CHECK(FT_New_Face(library, argv[1], 0, &face) == 0);
    // A width of 0 takes the height's value, so this is 32 by 32 pixels per em.
    CHECK(FT_Set_Pixel_Sizes(face, 0, 32) == 0);
    CHECK(FT_Load_Char(face, 'g', FT_LOAD_RENDER) == 0);
    CHECK(face->glyph->bitmap.width > 5 && face->glyph->bitmap.rows > 5);
    std::printf("freetype: %s 'g' is %ux%u\n", face->family_name, face->glyph->bitmap.width,
                face->glyph->bitmap.rows);
    // Released before the library that owns it.
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

// The image decoder and encoder library, compiled once here, apart from our
// own code: sanitized builds check it for memory errors only (its
// undefined-behaviour reports are in code we do not own; the image reader
// refuses the inputs that lead to them where it can).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

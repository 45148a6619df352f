// QzGraphicsLoad.cpp: loading files into graphics, building graphics from decoded images
// and cutting sheets. A cut piece is a derived graphic: it shares the sheet's pixel
// stores, so the whole sheet's graphic is deleted as soon as the pieces exist.
#include "QzGraphicsLoad.h"

#include "Qz3DScene.h"
#include "QzDrawScreen.h"
#include "QzGraphicsData.h"
#include "QzGraphicsMovie.h"
#include "QzGraphicsSystem.h"
#include "QzUseCLib.h"
#include "QzWinFileAccess.h"
#include "QzWinLog.h"
#include "QzWinMessage.h"

namespace {

// The log line of a file that could not be loaded, exactly as written.
int LogLoadFailure(const char* format, const char* fileName) {
    char line[kLogFormatBufferSize];
    // The message is formatted into a buffer of kLogFormatBufferSize bytes and cut to fit. The
    // result of WriteLog is returned.
    FormatStringBounded(line, sizeof line, format, fileName);
    return WriteLog(line);
}

// A file no image reader accepts, as a movie graphic.
int LoadMovieToGraph(const char* fileName, int wantsTexture, int movieMode) {
    GraphCreateSettings& s = g_graphCreateSettings;
    // MakeEmptyGraph reads these global settings, so they are saved here, overridden for the movie
    // graphic, and restored right after.
    const int alpha = s.alphaChannel, depth = s.colorBitDepth, system = s.systemMemory, use3D = s.use3D;
    // Opening the file only checks that it exists; it is closed again before the movie is opened
    // by name.
    FileHandle file = FileAccessOpen(fileName, 0, 1);
    if (file == 0)
        return WriteLogFormat("グラフィックファイル %s がありません", fileName);
    FileAccessClose(file);
    int width = 0, height = 0;
    const int movie = OpenMovieToGraph(fileName, &width, &height, movieMode);
    if (movie < 0)
        return LogLoadFailure("右記のグラフィックファイルのロードに失敗しました：%s \n", fileName);
    // A movie frame mode other than 0 turns 3D off, but only for this graphic.
    if (GetGraphMovieFrameMode(movie) != 0)
        s.use3D = 0;
    // The depth follows the screen's graphics depth, or 16 when that is 0. The graphic always has
    // no alpha channel and lives in system memory.
    s.colorBitDepth = g_screen.graphicsBitDepth != 0 ? g_screen.graphicsBitDepth : 16;
    s.alphaChannel = 0;
    s.systemMemory = 1;
    const int handle = MakeEmptyGraph(width, height, wantsTexture, 0, 0);
    s.alphaChannel = alpha;
    s.colorBitDepth = depth;
    s.systemMemory = system;
    s.use3D = use3D;  // the caller's own setting, for the graphics made later
    if (handle < 0) {
        // The movie has no graphic to close it with.
        CloseMovie(movie);
        return WriteLogFormat("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s", fileName);
    }
    // The graphic and the movie are linked both ways, so each can find the other.
    GetGraphData(handle)->movie = movie;
    SetMovieOwnerGraph(movie, handle);
    return handle;
}

void MirrorBoth(GraphImage* image, GraphImage* alphaImage) {
    MirrorGraphImage(image);
    // The alpha image is mirrored only when it holds pixels.
    if (alphaImage != nullptr && alphaImage->pixels != nullptr)
        MirrorGraphImage(alphaImage);
}

}  // namespace

int MakeGraphForImage(const GraphImage* image, const GraphImage* alphaImage, int wantsTexture) {
    G_D3D_EndScene();
    if (WaitForWindowActive() != 0)
        return -1;
    // An alpha image must match the colour image's size exactly.
    if (alphaImage != nullptr && (alphaImage->width != image->width || alphaImage->height != image->height))
        return -1;
    // Alpha is on when the format has alpha bits or a separate alpha image is given. A palette is
    // used only for 1-byte pixels without alpha, so an 8-bit image with an alpha image gets no
    // palette.
    const int alpha = image->colorFormat.alphaWidth != 0 || alphaImage != nullptr ? 1 : 0;
    const int palette = image->colorFormat.pixelBytes == 1 && !alpha ? 1 : 0;
    return MakeEmptyGraph(image->width, image->height, wantsTexture, alpha, palette);
}

int BuildGraphFromGraphImage(GraphImage* image, GraphImage* alphaImage, int wantsTexture, int mirrorFlag,
                             int mirrorHere) {
    UpdateColorFormatFillMask(&image->colorFormat);
    if (alphaImage != nullptr)
        UpdateColorFormatFillMask(&alphaImage->colorFormat);
    G_D3D_EndScene();
    // Mirroring happens here only when both flags are 1. A caller that has already mirrored passes
    // mirrorHere 0.
    const bool mirrored = mirrorFlag == 1 && mirrorHere == 1;
    if (mirrored)
        MirrorBoth(image, alphaImage);
    const int handle = MakeGraphForImage(image, alphaImage, wantsTexture);
    if (handle >= 0)
        TransferImageToGraph(nullptr, nullptr, nullptr, nullptr, 0, image, alphaImage, 0, 0, handle, 0);
    // Mirroring a second time after the transfer hands the caller's image back as it was given.
    if (mirrored)
        MirrorBoth(image, alphaImage);
    return handle;
}

int CreateDivGraphFromGraphImage(GraphImage* image, GraphImage* alphaImage, int total, int xCount, int yCount,
                                 int pieceWidth, int pieceHeight, int* handles, int wantsTexture, int mirrorFlag,
                                 int mirrorHere) {
    // A total of 0 cuts nothing: the sheet is built and deleted, and that is a success.
    if (total < 0 || xCount < 0 || yCount < 0 || (int64_t)total > (int64_t)xCount * yCount)
        return -1;
    if (total > 0 && (pieceWidth < 1 || pieceHeight < 1 || handles == nullptr))
        return -1;
    const int whole = BuildGraphFromGraphImage(image, alphaImage, wantsTexture, mirrorFlag, mirrorHere);
    if (whole < 0)
        return -1;
    int made = 0;
    for (int row = 0; row < yCount && made < total; ++row) {
        for (int column = 0; column < xCount && made < total; ++column) {
            // Mirrored, a row is taken from the right so each number keeps its place.
            const int64_t x = (int64_t)(mirrorFlag == 1 ? xCount - 1 - column : column) * pieceWidth;
            const int64_t y = (int64_t)row * pieceHeight;
            // An offset past INT32_MAX counts as a failed cut.
            const int piece = x <= INT32_MAX && y <= INT32_MAX
                                  ? DeriveGraph((int)x, (int)y, pieceWidth, pieceHeight, whole)
                                  : -1;
            // On failure, every piece made so far and the sheet are deleted. The first made
            // entries of handles then hold deleted handles.
            if (piece < 0) {
                WriteLog("グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                for (int i = 0; i < made; ++i)
                    DeleteOneGraph(handles[i], 0);
                DeleteOneGraph(whole, 0);
                return -1;
            }
            handles[made++] = piece;
        }
    }
    // Deleting the sheet on success leaves only the pieces.
    DeleteOneGraph(whole, 0);
    return 0;
}

int LoadFileToGraphCore(const char* fileName, int wantsTexture, int mirrorFlag, int movieMode) {
    G_D3D_EndScene();
    if (WaitForWindowActive() != 0)
        return -1;
    GraphImage image = {}, alphaImage = {};
    // A negative result means no image reader took the file, and it is then tried as a movie. Only
    // a result of 0 brings a usable alpha image.
    const int decoded =
        DecodeGraphImageWithAlpha(fileName, nullptr, 0, 0, nullptr, 0, 0, &image, &alphaImage, 0);
    if (decoded < 0)
        return LoadMovieToGraph(fileName, wantsTexture, movieMode);
    GraphImage* alpha = decoded == 0 ? &alphaImage : nullptr;
    // The image is mirrored here, and mirrorHere 0 keeps BuildGraphFromGraphImage from mirroring
    // it again. The image is freed afterwards, so it is never mirrored back.
    if (mirrorFlag == 1)
        MirrorBoth(&image, alpha);
    const int handle = BuildGraphFromGraphImage(&image, alpha, wantsTexture, mirrorFlag, 0);
    // The file name is recorded only when a graphic was made.
    if (handle >= 0)
        RecordGraphFileName(handle, fileName);
    // Both images are freed, including the zero-initialised alpha image when it went unused.
    FreeGraphImage(&image);
    FreeGraphImage(&alphaImage);
    return handle;
}

int LoadFileToGraph(const char* fileName) {
    // The graphic uses a texture, with no mirroring and movie mode 0.
    return LoadFileToGraphCore(fileName, 1, 0, 0);
}

int LoadFileToDivGraphCore(const char* fileName, int total, int xCount, int yCount, int pieceWidth, int pieceHeight,
                           int* handles, int wantsTexture, int mirrorFlag) {
    if (WaitForWindowActive() != 0)
        return -1;
    GraphImage image = {}, alphaImage = {};
    const int decoded =
        DecodeGraphImageWithAlpha(fileName, nullptr, 0, 0, nullptr, 0, 0, &image, &alphaImage, 0);
    // Unlike the single-graphic loader, a file no reader accepts is not tried as a movie.
    if (decoded < 0)
        return WriteLogFormat("右記のグラフィックファイルのロードに失敗しました：%s", fileName);
    GraphImage* alpha = decoded == 0 ? &alphaImage : nullptr;
    if (mirrorFlag == 1)
        MirrorBoth(&image, alpha);
    // mirrorFlag is passed on so the columns are cut in reverse. mirrorHere is 0 because the image
    // was already mirrored above.
    const int result = CreateDivGraphFromGraphImage(&image, alpha, total, xCount, yCount, pieceWidth, pieceHeight,
                                                    handles, wantsTexture, mirrorFlag, 0);
    // On success the file name is recorded for each of the first total handles.
    if (result == 0)
        for (int i = 0; i < total; ++i)
            RecordGraphFileName(handles[i], fileName);
    FreeGraphImage(&image);
    FreeGraphImage(&alphaImage);
    return result;
}

int LoadFileToDivGraph(const char* fileName, int total, int xCount, int yCount, int pieceWidth, int pieceHeight,
                       int* handles) {
    return LoadFileToDivGraphCore(fileName, total, xCount, yCount, pieceWidth, pieceHeight, handles, 1, 0);
}

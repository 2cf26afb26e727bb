// The page's files (HTML, CSS, JavaScript), built into the program from tools/view/page/.
#ifndef KORVAN_TOOLS_VIEW_PAGE_ASSETS_H
#define KORVAN_TOOLS_VIEW_PAGE_ASSETS_H

#include <cstddef>

namespace korvan::view {

struct PageAsset {
    const char* name;        // file name under page/, served at "/" + name
    const unsigned char* data;
    size_t size;
};

extern const PageAsset kPageAssets[];
extern const size_t kPageAssetCount;

} // namespace korvan::view

#endif // KORVAN_TOOLS_VIEW_PAGE_ASSETS_H

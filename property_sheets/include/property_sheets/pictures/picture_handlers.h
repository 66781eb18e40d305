// Item handlers of the pages' picture controls.
#pragma once

#include "property_sheets/pictures/picture_control.h"
#include "win/types.h"

struct ControlEvent;
struct ControlRecord;

// The kind data of a page's fixed bitmap (controls 1105, 1761, 1762, 3841,
// 4026-4028): drawn with its key colour see-through over the page's own
// background. On a button-face fill for controls 4308 and 4309.
constexpr PictureKindData FixedPagePicture(WORD bitmap) {
  return {nullptr, bitmap, nullptr, 0, TRUE, kPictureBackgroundParent, FALSE};
}
constexpr PictureKindData FixedButtonFacePicture(WORD bitmap) {
  return {nullptr, bitmap, nullptr, 0, TRUE, kPictureBackgroundButtonFace, FALSE};
}

// The built-in pictures of a page: the device picture with its installed
// options (controls 1187 and 1310), the model's picture (1217), the colour
// sample (1282), the position icons and the fixed bitmaps above, whose
// record's kind data names their bitmap. Other records are left alone.
INT PicturePageHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data);

// The default handler of picture records (control kind 14): the control
// paints what its kind data (`PictureKindData`) names, again whenever the
// page shows its settings or the palette changes, and follows the
// availability of its setting when it is bound to one.
INT PictureItemHandler(ControlEvent* event, UINT message, WPARAM wParam, LPARAM lParam, const ControlRecord* record,
                       const void* kind_data);

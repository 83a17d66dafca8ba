#pragma once

// Numbers fixed by the resource script (res/Quellwind.rc and the download dialog of
// each language, res/DownloadDialog.rc.in), shared by the windows made from it.
namespace qw::resources {

constexpr int kIcon = 122;
constexpr int kDownloadDialog = 124;
constexpr int kSwitchDialog = 125;
constexpr int kAnimationClip = 126;
constexpr int kBannerBitmap = 133;

// Controls. The switch window has the status line, the bar and the banner too.
constexpr int kAnimation = 1000;
constexpr int kStatusLine = 1001;
constexpr int kSourceLine = 1002;
constexpr int kProgressBar = 1003;
constexpr int kTimeLeftLine = 1004;
constexpr int kRateLine = 1005;
constexpr int kBanner = 1006;
constexpr int kBannerHeightDlu = 31;  // the band above the first text line

}  // namespace qw::resources

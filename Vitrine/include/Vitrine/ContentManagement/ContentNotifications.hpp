#pragma once
// In-process notifications of the content code, posted on the default
// notification centre. The content manager's are posted without a sender; the
// download manager's progress and finish carry the download task as sender.
//
//   VideoDownloadBegan       "taskIdentifier" (integer), "sourceURL" (text),
//                            "videoItemID" (text, or null when none)
//   VideoProgressWasUpdated  "bytesDownloadedSoFar", "bytesExpectedToDownload",
//                            "downloadPercent" (0...1), "sourceURL", "videoItemID"
//   VideoDownloadDidFinish   "sourceURL", "videoItemID" (the text "nil" when none)
//   VideoDownloadErrored, VideoErrorCleared   no user info
//   SelectedItemDidChange    "SelectedVideoItemID" (none when cleared)
//   VideoItemsDidChange      no user info: the content manager applied a
//                            fetched catalog (items added, changed or removed)
//   VideoPlaybackFailed      "videoFileID" (the record's URI): the screensaver
//                            could not play the record's file (on the main queue)
//   VideoStoreDidOpen        no user info: the store that could not be opened
//                            opened on a later try (on the main queue)

namespace vitrine {

inline constexpr const char* VideoDownloadBegan = "com.kelda.vzr.vitrine.downloadmanager.videoDownloadBegan";
inline constexpr const char* VideoProgressWasUpdated = "com.kelda.vzr.vitrine.downloadmanager.videoProgressUpdated";
inline constexpr const char* VideoDownloadDidFinish = "com.kelda.vzr.vitrine.downloadmanager.videoDownloadFinished";
inline constexpr const char* VideoDownloadErrored = "com.kelda.vzr.vitrine.downloadmanager.videoDownloadErrored";
inline constexpr const char* VideoErrorCleared = "com.kelda.vzr.vitrine.downloadmanager.videoErrorCleared";

inline constexpr const char* SelectedItemDidChange = "com.kelda.vzr.vitrine.content.selectedItemChanged";
inline constexpr const char* SelectedAssetDidChange = "com.kelda.vzr.vitrine.content.selectedAssetChanged";
inline constexpr const char* VideoItemsDidChange = "com.kelda.vzr.vitrine.content.itemsDidChange";
inline constexpr const char* VideoPlaybackFailed = "com.kelda.vzr.vitrine.screensaver.videoPlaybackFailed";
inline constexpr const char* VideoStoreDidOpen = "com.kelda.vzr.vitrine.content.storeDidOpen";

}  // namespace vitrine

// The names of tag key spaces and common keys, as the player compares them.
#pragma once

namespace plat::mediakeys {

inline constexpr const char *keySpaceCommon = "comn";
inline constexpr const char *keySpaceID3 = "org.id3";
inline constexpr const char *keySpaceiTunes = "itsk";

inline constexpr const char *commonKeyTitle = "title";
inline constexpr const char *commonKeyArtist = "artist";
inline constexpr const char *commonKeyAlbumName = "albumName";
inline constexpr const char *commonKeyArtwork = "artwork";

} // namespace plat::mediakeys

// The web pages behind the link buttons: values of the deployment, fixed in the build.
#pragma once

namespace window {

inline constexpr char kForumLink[] = "";
inline constexpr char kFacebookLink[] = "https://duskhollow.example/facebook";
inline constexpr char kWebsiteLink[] = "https://duskhollow.example/";
inline constexpr char kAccountLink[] = "https://duskhollow.example/account/login";
inline constexpr char kDiscordLink[] = "https://duskhollow.example/discord";

}  // namespace window

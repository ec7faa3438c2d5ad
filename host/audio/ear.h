#pragma once
// Which ear hears the tone: every channel, or only the front left or right.

namespace host {

enum class Ear { Both, Left, Right };

}  // namespace host

#pragma once
// The scroll position of the dashboard and how keys and the wheel move it.
// Every result stays within 0 .. max(contentHeight - rows, 0).
namespace quorlix::dashboard {

enum class ScrollKey { Up, Down, PageUp, PageDown, Home, End };

int maxScrollOffset(int contentHeight, int rows);
int clampScrollOffset(int offset, int contentHeight, int rows);
int scrollByKey(ScrollKey key, int offset, int contentHeight, int rows);
// Three lines per wheel step.
int scrollByWheel(bool up, int offset, int contentHeight, int rows);

}  // namespace quorlix::dashboard

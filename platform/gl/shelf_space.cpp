/*
 * Hands out and takes back spans by keeping, for each shelf, its free spans sorted by x. A take
 * cuts from the left of the best fit, and a give reinserts the span in order and merges it with
 * its neighbours. Taken spans aren't recorded, so the caller must keep each one and give it back
 * once, and not after a clear.
 */
#include "platform/gl/shelf_space.h"

#include <algorithm>
#include <iterator>

gl::ShelfSpace::ShelfSpace(uint32_t width, uint32_t shelves) : shelf_width(width), free(shelves) {
    clear();
}

void gl::ShelfSpace::clear() {
    for (auto& spans : free)
        spans.assign(shelf_width > 0 ? 1 : 0, Free{0, shelf_width});
}

void gl::ShelfSpace::grow(uint32_t shelves) {
    while (free.size() < shelves)
        free.emplace_back(shelf_width > 0 ? 1 : 0, Free{0, shelf_width});
}

std::optional<gl::ShelfSpace::Span> gl::ShelfSpace::take(uint32_t width) {
    if (width == 0 || width > shelf_width)
        return std::nullopt;
    std::vector<Free>* best_shelf = nullptr;
    size_t best = 0;
    for (auto& spans : free)
        for (size_t i = 0; i < spans.size(); ++i)
            if (spans[i].width >= width &&
                (best_shelf == nullptr || spans[i].width < (*best_shelf)[best].width)) {
                best_shelf = &spans;
                best = i;
            }
    if (best_shelf == nullptr)
        return std::nullopt;
    Free& f = (*best_shelf)[best];
    // Copied before f is shrunk, while f.x is still the left edge of the span handed out.
    const Span taken{static_cast<uint32_t>(best_shelf - free.data()), f.x, width};
    f.x += width;
    f.width -= width;
    // Empty spans are dropped, so a free entry always has some width.
    if (f.width == 0)
        best_shelf->erase(best_shelf->begin() + static_cast<std::ptrdiff_t>(best));
    return taken;
}

void gl::ShelfSpace::give(const Span& span) {
    if (span.shelf >= free.size() || span.width == 0)
        return;
    std::vector<Free>& spans = free[span.shelf];
    auto next = std::lower_bound(spans.begin(), spans.end(), span.x,
                                 [](const Free& f, uint32_t x) { return f.x < x; });
    auto at = spans.insert(next, Free{span.x, span.width});
    // The right neighbour is merged first, then the left: giving back 10 to 30 between free 0 to
    // 10 and 30 to 40 leaves one span, 0 to 40.
    if (auto after = std::next(at); after != spans.end() && at->x + at->width == after->x) {
        at->width += after->width;
        spans.erase(after);
    }
    if (at != spans.begin()) {
        auto before = std::prev(at);
        if (before->x + before->width == at->x) {
            before->width += at->width;
            spans.erase(at);
        }
    }
}

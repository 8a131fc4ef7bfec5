/*
 * Measures a polygon by walking its corners in order, each paired with the next.
 */
#include "shape.h"

#include <cmath>
#include <utility>

Shape::Shape(std::string name, std::vector<Point> corners, Style style)
    : name_(std::move(name)), corners_(std::move(corners)), style_(std::move(style))
{
}

double Shape::perimeter() const
{
    double total = 0;
    for (std::size_t i = 0; i < corners_.size(); ++i) {
        const Point &a = corners_[i];
        // The modulo closes the outline: of four corners, index 3 pairs with (3 + 1) % 4 = 0.
        const Point &b = corners_[(i + 1) % corners_.size()];
        total += std::hypot(b.x - a.x, b.y - a.y);
    }
    return total;
}

double Shape::area() const
{
    // The shoelace formula.
    double twice = 0;
    for (std::size_t i = 0; i < corners_.size(); ++i) {
        const Point &a = corners_[i];
        const Point &b = corners_[(i + 1) % corners_.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    // The sum is negative for clockwise corners, hence fabs.
    return std::fabs(twice) / 2;
}

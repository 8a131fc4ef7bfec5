#ifndef SHAPE_H
#define SHAPE_H

#include <string>
#include <vector>

struct Point
{
    double x;
    double y;
};

struct Style
{
    std::string colour;
    int lineWidth;
};

// A closed polygon with a name and a style.
class Shape
{
public:
    Shape(std::string name, std::vector<Point> corners, Style style);

    double perimeter() const;
    double area() const;
    const std::string &name() const { return name_; }

private:
    std::string name_;
    std::vector<Point> corners_;
    Style style_;
};

#endif // SHAPE_H

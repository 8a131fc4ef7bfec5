/*
 * Builds two sample polygons, prints the perimeter and area of each, and adds them up in a Report
 * that is printed last.
 */
#include "shape.h"

#include <iostream>
#include <memory>

struct Report
{
    std::string title;
    int shapeCount;
    double totalArea;
};

static void print(const Shape &shape)
{
    std::cout << shape.name() << ": perimeter " << shape.perimeter() << ", area " << shape.area()
              << std::endl;
}

int main()
{
    std::vector<std::shared_ptr<Shape>> shapes;
    // Four sides of 2: perimeter 8, area 4.
    shapes.push_back(std::make_shared<Shape>(
        "square", std::vector<Point>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, Style{"red", 1}));
    // Sides 4, 5 and 3: perimeter 12, area 6, which brings the report to 2 shapes and area 10.
    shapes.push_back(std::make_shared<Shape>(
        "triangle", std::vector<Point>{{0, 0}, {4, 0}, {0, 3}}, Style{"blue", 2}));

    Report report{"Shapes", 0, 0};
    for (const auto &shape : shapes) {
        print(*shape);
        report.shapeCount += 1;
        report.totalArea += shape->area();
    }

    std::cout << report.title << ": " << report.shapeCount << " shapes, total area "
              << report.totalArea << std::endl;
    return 0;
}

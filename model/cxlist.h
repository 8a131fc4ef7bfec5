#ifndef CXLIST_H
#define CXLIST_H

#include <memory>
#include <vector>

// The list type of every result list handed between the services and the window.
// It is itself always held by shared pointer, so a list is handed on, never copied.
template <typename T>
struct CXList
{
    std::vector<std::shared_ptr<T>> vector;

    // An empty pointer for any index outside [0, count), compared as signed numbers.
    std::shared_ptr<T> at(int index) const
    {
        if (index < 0 || static_cast<long long>(index) >= static_cast<long long>(vector.size()))
            return {};
        return vector[static_cast<std::size_t>(index)];
    }
};

#endif // CXLIST_H

// A selected page becomes the index of its first cell; the context holds the cells per page (1 when unset).
function property(value, context)
{
    var perPage = parseInt(context);
    if (!(perPage > 0))
        perPage = 1;
    return value * perPage;
}

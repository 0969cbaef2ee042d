// The in-house library's foundation layer; its parts live in the files beside this one.
namespace Orvane
{
}

import Kestrane.Kit

// A symbol of the app's icon set, drawn in one colour.
TintedSymbol {
    detail: 1
}

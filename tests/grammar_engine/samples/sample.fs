// Inventory helpers
module Inventory

open System
open System.Collections.Generic

type Item = { Name: string; Quantity: int; Price: decimal }

type Command =
    | Add of Item
    | Remove of name: string
    | Clear

/// Total value of a stock list
let totalValue (items: Item list) =
    items |> List.sumBy (fun i -> decimal i.Quantity * i.Price)

let rec apply state cmd =
    match cmd with
    | Add item -> item :: state
    | Remove name -> state |> List.filter (fun i -> i.Name <> name)
    | Clear -> []

[<EntryPoint>]
let main argv =
    let mutable stock = [ { Name = "bolt"; Quantity = 120; Price = 0.15M } ]
    stock <- apply stock (Add { Name = "nut"; Quantity = 80; Price = 0.05M })
    let counts = Dictionary<string, int>()
    for i in stock do
        counts.[i.Name] <- i.Quantity
    printfn "Total: %.2f (%d kinds)" (totalValue stock) counts.Count
    (* block comment *)
    if argv.Length > 0 then 1 else 0

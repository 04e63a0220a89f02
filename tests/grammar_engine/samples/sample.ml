(* comment *)
type shape = Circle of float | Square of float
let area = function
  | Circle r -> 3.14 *. r *. r
  | Square s -> s *. s
let () = Printf.printf "%f\n" (area (Circle 1.0))
module M = struct let x = 'c' end

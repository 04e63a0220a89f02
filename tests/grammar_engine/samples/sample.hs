module Main where
-- comment
import Data.List (sort)
{- block -}
data Shape = Circle Double | Square Double deriving (Show)
area :: Shape -> Double
area (Circle r) = pi * r ^ 2
area (Square s) = s * s
main :: IO ()
main = putStrLn $ "areas: " ++ show (map area [Circle 1, Square 2])

(ns demo.core
  (:require [clojure.string :as str]))
; comment
(defn greet [name]
  (str "Hello " name))
(def xs [1 2.5 :kw nil true])
(println (map inc (filter odd? (range 10))))

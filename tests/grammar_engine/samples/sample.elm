module Main exposing (main)

{-| A counter with a history of changes. -}

import Browser
import Html exposing (Html, button, div, li, text, ul)
import Html.Events exposing (onClick)


type alias Model =
    { count : Int
    , history : List String
    }


type Msg
    = Increment
    | Decrement Int
    | Reset


init : Model
init =
    { count = 0, history = [] }


update : Msg -> Model -> Model
update msg model =
    case msg of
        Increment ->
            { model | count = model.count + 1, history = "+1" :: model.history }

        Decrement n ->
            { model | count = model.count - n }

        Reset ->
            init


view : Model -> Html Msg
view model =
    div []
        [ button [ onClick (Decrement 2) ] [ text "-2" ]
        , text (String.fromInt model.count)
        , button [ onClick Increment ] [ text "+" ]
        , ul [] (List.map (\h -> li [] [ text h ]) model.history)
        ]


main =
    -- the sandbox is enough here
    Browser.sandbox { init = init, update = update, view = view }
